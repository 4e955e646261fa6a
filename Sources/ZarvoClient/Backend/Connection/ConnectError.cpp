#include "ZarvoClient/Backend/Connection/ConnectError.h"

namespace zarvo {

QString ConnectError::description() const
{
    switch (code) {
    case Code::helperUnavailable:
        return detail.value_or(QString());
    case Code::systemExtensionNeedsApproval:
        return QStringLiteral("The Zarvo tunnel service is not switched on yet. Approve it when your system asks for "
                              "an administrator's password, then connect again.");
    case Code::tunnelServiceMissing:
        return QStringLiteral("The VPN service is not installed on this computer. Install the zarvo-client package "
                              "to use the VPN.");
    case Code::configMissing:
        return QStringLiteral("The configuration file for this profile is missing.");
    }
    return {};
}

} // namespace zarvo
