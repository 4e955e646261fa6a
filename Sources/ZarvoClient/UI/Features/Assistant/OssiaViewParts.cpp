#include "ZarvoClient/UI/Features/Assistant/OssiaViewParts.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QLabel>
#include <QPushButton>

namespace zarvo::OssiaViewParts {

QPushButton* plainButton(
    const QString& title, qreal size, const QColor& colour, QWidget* parent, const QString& name, QFont::Weight weight)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::font(size, weight));
    button->setStyleSheet(QStringLiteral("#%1 { color: %2; border: none; padding: 0; text-align: left; }")
                              .arg(name, colour.name(QColor::HexArgb)));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QLabel* wrapped(const QString& content, qreal size, const QColor& colour, QWidget* parent, const QString& name,
    QFont::Weight weight)
{
    QLabel* label = ViewParts::text(content, size, colour, parent, name, weight);
    label->setFont(Theme::font(size, weight));
    label->setWordWrap(true);
    return label;
}

} // namespace zarvo::OssiaViewParts
