#pragma once

#include <QString>

namespace zarvo {

// Failure of a tunnel engine; the detail is appended to the user text where the code has one.
struct TunnelEngineError final
{
    enum class Code {
        profileUnreadable,
        profileRejected,
        engineUnavailable,
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const TunnelEngineError&) const = default;
};

} // namespace zarvo
