#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

namespace zarvo {

QString RemoteDesktopError::description() const
{
    QString text;
    switch (code) {
    case Code::invalidBrokerURL:
        text = QStringLiteral("The remote-desktop broker address is not a WebSocket address.");
        break;
    case Code::plainTransportRefused:
        text = QStringLiteral("The remote-desktop broker must be reached over wss.");
        break;
    case Code::viewerUnavailable:
        text = QStringLiteral("No remote-desktop viewer is available.");
        break;
    case Code::bridgeFailed:
        text = QStringLiteral("The local remote-desktop bridge could not be opened.");
        break;
    case Code::viewerStartFailed:
        text = QStringLiteral("The remote-desktop viewer could not be started.");
        break;
    case Code::hostUnavailable:
        text = QStringLiteral("The screen-sharing server freerdp-shadow-cli is not installed.");
        break;
    case Code::hostStartFailed:
        text = QStringLiteral("The screen-sharing server could not be started.");
        break;
    case Code::relayFailed:
        text = QStringLiteral("The remote-desktop relay could not be reached.");
        break;
    case Code::screenCastDeclined:
        text = QStringLiteral("This screen was not shared: no screen was chosen. Accept the next request and "
                              "choose a screen to share.");
        break;
    case Code::screenCastFailed:
        text = QStringLiteral("The desktop could not share this screen. Check that the desktop portal runs, then "
                              "accept the next request again.");
        break;
    case Code::libraryMissing:
        text = QStringLiteral("This screen cannot be shared.");
        break;
    case Code::notShared:
        text = QStringLiteral("The other computer did not share its screen.");
        break;
    case Code::viewingOnly:
        text = QStringLiteral("The other computer's desktop allows viewing only: your pointer and keys do not "
                              "reach it.");
        break;
    }
    if (detail && !detail->isEmpty())
        text += QLatin1Char(' ') + *detail;
    return text;
}

} // namespace zarvo
