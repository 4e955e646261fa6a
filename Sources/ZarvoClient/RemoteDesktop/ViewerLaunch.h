#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"
#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QString>

#include <expected>

namespace zarvo {

class RDPSession;

// What the viewer needs of the remote side; the fingerprint comes from the broker.
struct ViewerLogin
{
    QString certificateSHA256 {};
    QString user {};
    QString password {};
    QString domain {};
    int width = 1280;
    int height = 800;
};

// Starts the viewer for the running session: a bridge from 127.0.0.1 to the relay, the frame reader and the
// viewer program, all handed to the session, which stops them at tear-down; the session's input lines go to the
// viewer's input socket. The session owns the relay socket from here on, also on failure (it is then closed).
std::expected<void, RemoteDesktopError> startViewer(RDPSession& session, int relaySocket, const ViewerLogin& login,
    const RemoteAccess::ProgramPlaces& places = RemoteAccess::ProgramPlaces::installed());

// Shows the JPEG frames a desktop shared through its portal sends on the relay: the relay is bridged to the frame
// reader, which keeps the session's latest frame; both are handed to the session as above. Where that desktop
// takes input, the session sends its input lines back on the relay; else the user is told it does not. A relay
// that ends at the other side ends session `sessionID`.
std::expected<void, RemoteDesktopError> startFrameViewer(
    RDPSession& session, const QString& sessionID, int relaySocket, bool viewingOnly);

} // namespace zarvo
