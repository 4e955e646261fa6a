#pragma once

#include <QString>

namespace zarvo {

// Failure of a tunnel engine; the detail is appended to the user text where the code has one, and is the
// whole text for refused credentials.
struct TunnelEngineError final
{
    enum class Code {
        profileUnreadable,
        profileRejected,
        engineUnavailable,
        credentialsRefused,
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const TunnelEngineError&) const = default;
};

} // namespace zarvo
