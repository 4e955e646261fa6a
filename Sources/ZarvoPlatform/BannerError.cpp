#include "ZarvoPlatform/BannerError.h"

namespace zarvo {

QString BannerError::description() const
{
    switch (code) {
    case Code::noSessionBus:
        return QStringLiteral("no session bus: ") + detail;
    case Code::unavailable:
    case Code::rejected:
        return detail;
    case Code::switchedOff:
        return QStringLiteral("Desktop notifications are switched off in Zarvo's settings.");
    }
    return detail;
}

} // namespace zarvo
