#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QString>

#include <chrono>
#include <expected>

namespace zarvo {

// The relay of a running session: a TCP connection to the address the broker named, opened with the session's
// one-time token on a line of its own, after which the sharing side says in one line how its screen travels,
// and the relay then carries it. Blocks until connected or `limit` passes; the caller owns the returned
// descriptor.
std::expected<int, RemoteDesktopError> connectRelay(const QString& host, quint16 port, const QString& token,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// How the shared screen travels: an RDP link to the shadow server (an X desktop), or the screen's JPEG frames
// (a desktop shared through the portal), with or without the viewing side's input.
enum class SharedScreen { rdp, frames, framesViewingOnly };

// The sharing side's first line on the relay.
std::expected<void, RemoteDesktopError> announceSharedScreen(int relay, SharedScreen screen);
// The viewing side reads that line and nothing past it, waiting at most `limit` (the sharing user may first have
// to choose a screen).
std::expected<SharedScreen, RemoteDesktopError> awaitSharedScreen(int relay, std::chrono::milliseconds limit);

} // namespace zarvo
