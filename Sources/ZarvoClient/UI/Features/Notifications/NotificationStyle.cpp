#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"

#include "ZarvoClient/UI/Components/Theme.h"

namespace zarvo {

NotificationStyle NotificationStyle::forType(const QString& notificationType)
{
    if (notificationType == QLatin1String("success"))
        return { QStringLiteral("checkmark.circle.fill"), Theme::success() };
    if (notificationType == QLatin1String("warning"))
        return { QStringLiteral("exclamationmark.triangle.fill"), Theme::warning() };
    if (notificationType == QLatin1String("error"))
        return { QStringLiteral("xmark.octagon.fill"), Theme::danger() };
    return { QStringLiteral("info.circle.fill"), Theme::info() };
}

} // namespace zarvo
