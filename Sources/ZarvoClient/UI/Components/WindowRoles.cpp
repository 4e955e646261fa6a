#include "ZarvoClient/UI/Components/WindowRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace zarvo::WindowRoles {

namespace {

// A plain widget as Qt shows it, but a frame while it is a window (a page made before its place is a window
// until it is placed), and, while it hands its focus to a control, focusable only through it, never focused.
class PlainWidget final : public QAccessibleWidget
{
public:
    explicit PlainWidget(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {
    }

    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State shown = QAccessibleWidget::state();
        if (widget()->focusProxy() != nullptr) {
            shown.focusable = false;
            shown.focused = false;
        }
        return shown;
    }
};

// Whether the widget's nearest class of Qt's own is QWidget itself: Qt has no interface of its own for it, and
// one made here replaces nothing more particular (a button's, a field's).
bool isPlainWidget(const QObject& object)
{
    for (const QMetaObject* type = object.metaObject(); type != nullptr; type = type->superClass()) {
        const QLatin1StringView name(type->className());
        if (name.startsWith(QLatin1Char('Q')))
            return name == QLatin1StringView("QWidget");
    }
    return false;
}

QAccessibleInterface* plainWidgets(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget != nullptr && isPlainWidget(*widget) ? new PlainWidget(widget) : nullptr;
}

} // namespace

void install()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(plainWidgets);
    installed = true;
}

} // namespace zarvo::WindowRoles
