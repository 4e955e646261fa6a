#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// The transfers riding on the relay: the user's consent, the parked and running sends and the running
// receive. The relay client calls these on its own thread, for the control words it reads, and each call
// returns without waiting for the user or for bytes to move.
class TransferFlows
{
public:
    virtual ~TransferFlows() = default;

    // A "QKD_PROMPT" while no other request or receive is in progress. The relay client has set its
    // pending incoming peer to the sender; the flow clears it when the request is settled.
    virtual void incomingRequest(const QJsonObject& message) = 0;
    // A "QKD_RESPONSE" refusal from this peer: its parked send fails as refused.
    virtual void refused(const QString& from) = 0;
    // The peer's receiver listens: its parked send may start.
    virtual void readyToReceive(const std::optional<QString>& from) = 0;
    // An "ABORT" from this peer matched a transfer in progress: stop the running send, the receive from
    // that peer and fail its parked send as interrupted.
    virtual void aborted(const QString& from) = 0;
    // Key forms of the running send's peer and of every parked send's peer; empty when no send is in progress.
    virtual QStringList sendPeerKeys() const = 0;
    // The relay client stopped: every parked send fails as unreachable.
    virtual void failAllPendingSends() = 0;
};

} // namespace zarvo
