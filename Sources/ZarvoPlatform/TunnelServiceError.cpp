#include "ZarvoPlatform/TunnelServiceError.h"

namespace zarvo {

QString TunnelServiceError::description() const
{
    switch (code) {
    case Code::unreachable:
        return QStringLiteral("the tunnel service is not reachable: ") + detail;
    case Code::closed:
        return QStringLiteral("the tunnel service closed the connection");
    case Code::timedOut:
        return QStringLiteral("the tunnel service did not answer in time");
    case Code::brokenReply:
        return QStringLiteral("the tunnel service sent a broken reply");
    case Code::requestTooLarge:
        return detail;
    case Code::refused:
        return detail.isEmpty() ? QStringLiteral("the tunnel service refused the request") : detail;
    case Code::unreadableConfiguration:
        return QStringLiteral("the saved configuration is unreadable");
    case Code::unknownStatus:
        return QStringLiteral("the tunnel service sent an unknown status");
    }
    return detail;
}

} // namespace zarvo
