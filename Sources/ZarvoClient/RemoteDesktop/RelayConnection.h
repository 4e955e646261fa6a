#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QString>

#include <chrono>
#include <expected>

namespace zarvo {

// The relay of a running session: a TCP connection to the address the broker named, opened with the session's
// one-time token on a line of its own, after which the relay carries the session's RDP link. Blocks until
// connected or `limit` passes; the caller owns the returned descriptor.
std::expected<int, RemoteDesktopError> connectRelay(const QString& host, quint16 port, const QString& token,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace zarvo
