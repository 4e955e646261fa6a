#include "ZarvoClient/UI/Shell/DirectoryAuth.h"

#include <QApplication>
#include <QWidget>

namespace zarvo {

DirectoryAuth::DirectoryAuth() = default;
DirectoryAuth::~DirectoryAuth() = default;

QWidget* DirectoryAuth::presentationAnchor()
{
    if (QWidget* key = QApplication::activeWindow())
        return key;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Menus, tooltips and other popups are no place to present from.
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            return widget;
    }
    if (!m_ownWindow)
        m_ownWindow = std::make_unique<QWidget>();
    return m_ownWindow.get();
}

} // namespace zarvo
