#include "ZarvoClient/Core/ConnectError.h"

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
        return QStringLiteral("The Zarvo VPN service is not available on this computer. Reinstall the zarvo-client "
                              "package, then connect again.");
    case Code::configMissing:
        return QStringLiteral("The configuration file for this profile is missing.");
    }
    return {};
}

} // namespace zarvo
