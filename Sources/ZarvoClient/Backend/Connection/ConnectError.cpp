#include "ZarvoClient/Backend/Connection/ConnectError.h"

namespace zarvo {

QString ConnectError::description() const
{
    switch (code) {
    case Code::helperUnavailable:
        return detail.value_or(QString());
    case Code::systemExtensionNeedsApproval:
        return QStringLiteral("Zarvo's VPN extension needs to be allowed in Settings before it can connect.");
    case Code::tunnelServiceMissing:
        return QStringLiteral("The VPN service is not installed on this computer. Install the zarvo-client package "
                              "to use the VPN.");
    case Code::configMissing:
        return QStringLiteral("The configuration file for this profile is missing.");
    }
    return {};
}

} // namespace zarvo
