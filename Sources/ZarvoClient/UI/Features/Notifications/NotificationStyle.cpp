#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"

#include "ZarvoClient/UI/Components/Theme.h"

namespace zarvo {

NotificationStyle NotificationStyle::of(Severity severity)
{
    switch (severity) {
    case Severity::success:
        return { QStringLiteral("checkmark.circle.fill"), Theme::success() };
    case Severity::warning:
        return { QStringLiteral("exclamationmark.triangle.fill"), Theme::warning() };
    case Severity::error:
        return { QStringLiteral("xmark.octagon.fill"), Theme::danger() };
    case Severity::info:
        break;
    }
    return { QStringLiteral("info.circle.fill"), Theme::info() };
}

} // namespace zarvo
