#pragma once

#include <QString>

namespace zarvo {

// Why a call of the tunnel service failed; description() is the text callers show and log.
struct TunnelServiceError
{
    enum class Code {
        unreachable, // the detail is the socket's text
        closed, // the service closed the connection before it replied
        timedOut,
        brokenReply, // a reply frame over the limit or not one JSON object
        requestTooLarge, // the detail is the frame error's description
        refused, // the service's own text (the detail), or its refusal of this client
        unreadableConfiguration, // the saved configuration in a load reply
        unknownStatus, // a status number outside the platform's
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const TunnelServiceError&) const = default;
};

} // namespace zarvo
