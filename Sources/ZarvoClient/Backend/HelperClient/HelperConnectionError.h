#pragma once

#include <QString>

namespace zarvo {

// Why a request to the helper got no reply from it: the connection's side of a failed call. description()
// is the text HelperError::fromConnectionFailure judges.
struct HelperConnectionError
{
    enum class Code {
        unusableSocketPath, // empty, or too long for a socket address
        unreachable, // the detail is the system's text ("No such file or directory", "Permission denied", ...)
        interrupted, // the helper closed the connection
        malformedFrame, // the detail, if any, is the frame error's description
        refused, // the helper did not admit this client; the detail is its reason
        requestTooLarge, // the detail is the frame error's description
        timedOut,
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const HelperConnectionError&) const = default;
};

} // namespace zarvo
