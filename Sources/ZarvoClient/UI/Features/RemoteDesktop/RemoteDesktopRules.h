#pragma once

#include "ZarvoClient/Core/RDPConsentRequest.h"
#include "ZarvoClient/RemoteDesktop/RDPPeer.h"
#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"
#include "ZarvoClient/UI/Components/Banner.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the consent overlay and the remote-desktop widget show, decided apart from the views.
namespace zarvo::RemoteDesktopRules {

// Whole seconds from `now` to `expiresAt`, cut towards zero, never below 0.
int secondsLeft(const QDateTime& expiresAt, const QDateTime& now);
QString consentTitle(const RDPConsentRequest& request);
QString countdownText(int seconds);
bool allowEnabled(int seconds);

QString statusText(bool allowIncoming);
bool showsPermissionNotice(bool allowIncoming, bool hasScreenPermission);

struct Notice
{
    Banner::Kind kind;
    QString text;

    bool operator==(const Notice&) const = default;
};
// The first of: the desktop block, the terminal block, no VPN.
std::optional<Notice> remoteAccessNotice(bool blocksDesktop, bool blocksTerminal, bool connected);

QString peerSubtitle(const RDPPeer& peer);
bool connectMenuEnabled(const RDPPeer& peer, bool connected);
// The viewer for the peer, the empty platform standing for an absent one.
RemoteAccess::Viewer viewerFor(const RDPPeer& peer, const RemoteAccess::ProgramPlaces& places);

} // namespace zarvo::RemoteDesktopRules
