#include "ZarvoTunnelKit/TunnelEngineError.h"

namespace zarvo {

QString TunnelEngineError::description() const
{
    switch (code) {
    case Code::profileUnreadable:
        return QStringLiteral("The configuration file for this profile is missing or unreadable: ") + detail;
    case Code::profileRejected:
        return QStringLiteral("OpenVPN rejected this profile: ") + detail;
    case Code::engineUnavailable:
        return QStringLiteral("The tunnel engine is not available in this build.");
    case Code::credentialsRefused:
        return detail;
    }
    return {};
}

} // namespace zarvo
