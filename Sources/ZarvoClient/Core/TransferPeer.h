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

    const QString& id() const { return commonname; }

    // The name shown for the peer: the user name, else the e-mail address, else the transport id.
    QString displayName() const
    {
        if (!name.isEmpty())
            return name;
        if (!email.isEmpty())
            return email;
        return commonname;
    }

    bool operator==(const TransferPeer&) const = default;
};

} // namespace zarvo
