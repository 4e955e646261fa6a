#pragma once

#include <QString>

namespace zarvo {

// A colleague reachable over the tunnel for file transfer.
struct TransferPeer
{
    QString commonname;
    QString name;
    QString email;
    QString address;
    bool qkdReady = false;
    bool isReachable = false;

    bool operator==(const TransferPeer&) const = default;
};

} // namespace zarvo
