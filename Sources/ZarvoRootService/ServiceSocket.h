#pragma once

#include <QString>

#include <expected>

namespace zarvo {

// Why the listening socket cannot be opened.
struct ServiceSocketError
{
    enum class Code {
        passedSocketUnusable,
        noUsablePath,
        socketFailed,
        listenFailed,
    };

    Code code;
    QString detail; // the system's words

    QString description() const;
    bool operator==(const ServiceSocketError&) const = default;
};

// The listening socket of a root service: the one the service manager passed (socket activation), or
// else a new one at the path, which replaces any file there. Anyone may connect: who gets served is
// decided per connection. The descriptor is non-blocking and close-on-exec.
std::expected<int, ServiceSocketError> openServiceSocket(const QString& socketPath);

// Whether the socket came from the service manager (then it is not ours to remove).
bool isSocketActivated();

} // namespace zarvo
