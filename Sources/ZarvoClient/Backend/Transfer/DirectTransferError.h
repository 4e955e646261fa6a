#pragma once

#include <QString>

namespace zarvo {

// Why a file did not cross the peer data path; description() is the text a user may see.
struct DirectTransferError
{
    enum class Code {
        socket, // local socket failures, format violations found by the receiver, ZeroMQ error texts
        rejected, // the other side refused
        timedOut,
        cancelled,
        file, // the local file could not be read, written or stored
    };

    Code code;
    QString detail;

    // A local file operation failed with this errno.
    static DirectTransferError fileFailure(int error);

    QString description() const;
    bool operator==(const DirectTransferError&) const = default;
};

} // namespace zarvo
