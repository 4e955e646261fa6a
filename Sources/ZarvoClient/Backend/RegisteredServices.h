#pragma once

#include "ZarvoClient/Security/Protection/ScanSchedule.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace zarvo {

class QKDControl;
class TransferRequests;

// The parts behind the back end's operations, each behind a small interface: the file scans' schedule and peer
// transfer, made by what Backend::Settings names, and the remote-desktop session, which the shell owns and registers.

class FileScans
{
public:
    virtual ~FileScans() = default;

    // Cancels the schedule timer and arms a new one when the schedule is enabled.
    virtual void rearmTimer(const ScanSchedule& schedule) = 0;
};

class PeerTransfer
{
public:
    virtual ~PeerTransfer() = default;

    // Connects the relay client once the tunnel has an address; returns at once.
    virtual void startRelay() = 0;
    // Cancels a running file receive.
    virtual void stopListener() = 0;
    // Disconnects the relay client; returns at once.
    virtual void stopRelay() { }
    // The user's answer to the question about an incoming file; `folder` is where to save it.
    virtual void respondToConsent(const QUuid&, bool, const std::optional<QString>&) { }
    virtual void withdrawConsent(const QUuid&) { }
    // Cancels a running file send; a receive is left alone.
    virtual void cancelOutgoing() { }
};

class RemoteDesktop
{
public:
    virtual ~RemoteDesktop() = default;

    virtual void disconnectControlPlane() = 0;
    // The user's answer to a request to open a session on this machine.
    virtual void respondToConsent(const QString&, bool) { }
};

} // namespace zarvo
