#include "ZarvoClient/Core/BackendConnectError.h"

namespace zarvo {

QString BackendConnectError::description() const
{
    switch (code) {
    case Code::accessRevoked:
        return QStringLiteral("VPN access revoked by TAVEX.");
    case Code::connectFailed:
        return runtimeError ? runtimeError->description() : QString();
    }
    return {};
}

} // namespace zarvo
