#include "ZarvoClient/UI/Features/Protection/DetectionBadge.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QVBoxLayout>

namespace zarvo {

namespace {

QColor orange()
{
    return Theme::rgb(249, 115, 22);
}

QColor green()
{
    return Theme::rgb(34, 197, 94);
}

} // namespace

DetectionBadge::Resolution DetectionBadge::resolution(const QString& action)
{
    if (action == QLatin1String("quarantined"))
        return { QStringLiteral("Quarantined"), orange() };
    if (action == QLatin1String("trusted"))
        return { QStringLiteral("Marked safe"), green() };
    if (action == QLatin1String("killed"))
        return { QStringLiteral("Ended"), orange() };
    if (action == QLatin1String("allowed"))
        return { QStringLiteral("Allowed"), green() };
    if (action == QLatin1String("ignored"))
        return { QStringLiteral("Ignored"), Theme::textSecondary() };
    return { capitalisedWords(action), Theme::textSecondary() };
}

QVBoxLayout* DetectionBadge::severityDot(const QString& severity, QWidget* row)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 4, 0, 0);
    column->addWidget(ViewParts::dot(Theme::severityColor(severity), 6, row));
    column->addStretch();
    return column;
}

QString capitalisedWords(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& character : result) {
        if (character.isLetterOrNumber()) {
            if (wordStart)
                character = character.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return result;
}

} // namespace zarvo
