#include "ZarvoClient/Backend/Update/UpdateError.h"

namespace zarvo {

QString UpdateError::description() const
{
    switch (code) {
    case Code::server:
        return QStringLiteral("The update server refused the request (") + detail + QStringLiteral(").");
    case Code::badFeed:
        return QStringLiteral("The update feed address is not valid.");
    case Code::unreachable:
        return QStringLiteral("The update server could not be reached.");
    case Code::unavailable:
    case Code::transport:
    case Code::unreadableManifest:
        return detail;
    }
    return detail;
}

} // namespace zarvo
