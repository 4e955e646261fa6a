#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// The progress of one file transfer.
struct TransferProgress
{
    QString fileName;
    qint64 bytesTransferred = 0;
    qint64 bytesTotal = 0;
    QString peer;
    QString direction;
    bool finished = false;
    std::optional<QString> error;

    bool operator==(const TransferProgress&) const = default;
};

} // namespace zarvo
