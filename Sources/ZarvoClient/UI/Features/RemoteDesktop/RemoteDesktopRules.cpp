#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"

namespace zarvo::RemoteDesktopRules {

int secondsLeft(const QDateTime& expiresAt, const QDateTime& now)
{
    return int(std::max<qint64>(0, now.msecsTo(expiresAt) / 1000));
}

QString consentTitle(const RDPConsentRequest& request)
{
    const QString name = request.fromEmail.isEmpty() ? request.fromDeviceID : request.fromEmail;
    return name + QStringLiteral(" wants to view your screen");
}

QString countdownText(int seconds)
{
    return QStringLiteral("Declines automatically in %1s").arg(seconds);
}

bool allowEnabled(int seconds)
{
    return seconds > 0;
}

QString statusText(bool allowIncoming)
{
    return allowIncoming ? QStringLiteral("Others can request your screen")
                         : QStringLiteral("Incoming requests are off");
}

bool showsPermissionNotice(bool allowIncoming, bool hasScreenPermission)
{
    return allowIncoming && !hasScreenPermission;
}

std::optional<Notice> remoteAccessNotice(bool blocksDesktop, bool blocksTerminal, bool connected)
{
    if (blocksDesktop)
        return Notice { Banner::Kind::warning,
            QStringLiteral("Your administrator has blocked remote desktop sessions on this computer.") };
    if (blocksTerminal)
        return Notice { Banner::Kind::info,
            QStringLiteral(
                "Your administrator has blocked remote terminal sessions. Viewing screens is still allowed.") };
    if (!connected)
        return Notice { Banner::Kind::info, QStringLiteral("Connect to the VPN to see who is available.") };
    return std::nullopt;
}

QString peerSubtitle(const RDPPeer& peer)
{
    return peer.busy ? QStringLiteral("Already in a session") : peer.companyName;
}

bool connectMenuEnabled(const RDPPeer& peer, bool connected)
{
    return !peer.busy && connected;
}

RemoteAccess::Viewer viewerFor(const RDPPeer& peer, const RemoteAccess::ProgramPlaces& places)
{
    return RemoteAccess::viewer(peer.platform.value_or(QString()), places);
}

} // namespace zarvo::RemoteDesktopRules
