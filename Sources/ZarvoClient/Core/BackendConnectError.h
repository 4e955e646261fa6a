#pragma once

#include "ZarvoClient/Core/ConnectError.h"

#include <QString>

#include <optional>

namespace zarvo {

// Why the back end's connect did not bring the tunnel up: the account's access is revoked, or the
// connection runtime's own error, passed on unchanged.
struct BackendConnectError
{
    enum class Code {
        accessRevoked,
        connectFailed, // runtimeError holds the runtime's error
    };
    Code code;
    std::optional<ConnectError> runtimeError;

    static constexpr int revokedStatus = 403;

    // "ZarvoClient" with status 403 for a revoked account; the runtime's errors keep their own.
    static QString domain() { return QStringLiteral("ZarvoClient"); }
    QString description() const;
    bool operator==(const BackendConnectError&) const = default;
};

} // namespace zarvo
