/*
 * Handles a peer's offer to send a file, from the relay message to the end of the receive.
 * incomingRequest refuses what cannot be taken and otherwise asks the user; the answer comes back
 * through consentDecided, which replies to the peer and on a yes calls receive, and received
 * closes the attempt. Callbacks from the control hop back through laterFromElsewhere, because the
 * state in m_openConsent and the transport calls belong to the relay client's thread. The paths
 * that end a request here go through settleIncoming, which frees the transport's pending-sender
 * mark.
 */
#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Transfer/WindowAttention.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoFoundation/PathComponent.h"

#include <algorithm>

namespace zarvo {

namespace {

QJsonObject answer(const QString& to, const QString& payload)
{
    return { { QStringLiteral("target_id"), to }, { QStringLiteral("payload"), payload } };
}

} // namespace

// A request leaves here in one of three ways: refused for QKD, refused for its file name, or
// turned into an open consent question. The two refusals answer the peer at once and never reach
// the user's prompt.
void TransferRequests::incomingRequest(const QJsonObject& message)
{
    const IncomingRequest request = IncomingRequest::read(message);
    const QString size = QString::number(request.size);
    Log::client(QStringLiteral("incoming transfer request from ") + request.from + QStringLiteral(": ")
        + request.filename + QStringLiteral(" (") + size + QStringLiteral(" bytes)"));
    DirectTransfer::record(QStringLiteral("recv: request from ") + request.from + QStringLiteral(" for ")
        + request.filename + QStringLiteral(" (") + size + QStringLiteral(" bytes)"));

    if (request.wantsQKD) {
        Log::client(QStringLiteral("refusing a QKD-keyed transfer from ") + request.from
            + QStringLiteral(" — not supported on macOS yet"));
        // The refusal goes out for each such request, while the warning below depends on what
        // rememberRefusedQKD returns for this sender and file name.
        m_transport.send(answer(request.from, QStringLiteral("QKD_RESPONSE: N")));
        if (rememberRefusedQKD(request.from, request.filename))
            m_notifier.notify(Severity::warning,
                request.from + QStringLiteral(" tried to send ") + request.filename
                    + QStringLiteral(
                        " with QKD, which this computer cannot receive yet. Ask them to send it without QKD."));
        settleIncoming(request.from);
        return;
    }
    // The offered name becomes a file in the user's folder: it may not climb out of it.
    if (!PathComponent::isSafe(request.filename)) {
        Log::client(QStringLiteral("refusing a transfer from ") + request.from
            + QStringLiteral(" whose file name is not a plain name"));
        // The peer gets the same N as for a declined request; on this side the reason appears only
        // in the log.
        m_transport.send(answer(request.from, QStringLiteral("QKD_RESPONSE: N")));
        settleIncoming(request.from);
        return;
    }

    // Sent before the user is asked, so the sender hears something without waiting for the
    // decision.
    m_transport.send(answer(request.from, QStringLiteral("STATUS: QUEUED")));
    const QString displayName = m_transport.displayName(request.from).value_or(request.from);
    // A fresh id per request, given both to the banner and to the consent question, ties the two
    // together.
    const QString bannerID
        = QStringLiteral("zarvo.transfer.consent.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_notifier.postSystemBanner(QStringLiteral("Zarvo Client"),
        displayName + QStringLiteral(" wants to send you ") + request.filename, bannerID,
        { { QStringLiteral("action"), QStringLiteral("focus-app") } });
    m_activation.bringForward();

    // The callback has to be built before askUserToAccept returns the question's id, so both share
    // this slot, which is filled by the assignment and read when the job runs.
    auto consentID = std::make_shared<QUuid>();
    *consentID = m_control.askUserToAccept(displayName, request.filename, request.size, request.external, bannerID,
        [this, later = laterFromElsewhere(), request, displayName, consentID](
            const QKDControl::ConsentOutcome& outcome) {
            // The outcome is captured by value because the reference is only good during the
            // callback, while the job may run later.
            later([this, request, displayName, consentID, outcome] {
                consentDecided(request, displayName, *consentID, outcome);
            });
        });
    // A newer request overwrites this entry; the older question's callback still carries its own
    // id.
    m_openConsent = std::pair { request.from, *consentID };
}

void TransferRequests::consentDecided(const IncomingRequest& request, const QString& displayName,
    const QUuid& consentID, const QKDControl::ConsentOutcome& outcome)
{
    // Compared by id, so a late answer to an earlier question does not clear the entry of a newer
    // one.
    if (m_openConsent && m_openConsent->second == consentID)
        m_openConsent.reset();
    // The peer has already dropped the request, so no QKD_RESPONSE is sent.
    if (outcome.withdrawn) {
        Log::client(QStringLiteral("transfer request from ") + displayName + QStringLiteral(" withdrawn by peer"));
        settleIncoming(request.from);
        return;
    }
    // Without a folder nothing could be received; a yes would leave the sender waiting in vain.
    const bool accepted = outcome.accepted && outcome.folder && !outcome.folder->isEmpty();
    // The Y must go out before receive starts, since that leads to READY_TO_RECEIVE.
    m_transport.send(
        answer(request.from, accepted ? QStringLiteral("QKD_RESPONSE: Y") : QStringLiteral("QKD_RESPONSE: N")));
    Log::client(QStringLiteral("transfer from ") + displayName
        + (accepted ? QStringLiteral(" accepted") : QStringLiteral(" declined")));
    if (!accepted) {
        settleIncoming(request.from);
        return;
    }
    // The folder can be dereferenced here because accepted is true only when it is present and not
    // empty.
    receive(request, displayName, request.destinationIn(*outcome.folder));
}

// Marks the receive as active first, then looks up the sender's address; an attempt that fails at
// the lookup therefore also has to end in received, which clears the mark.
void TransferRequests::receive(const IncomingRequest& request, const QString& displayName, const QString& destination)
{
    m_transport.setActiveReceive(QKDTransport::ActiveReceive { request.from, displayName, request.filename });
    EventBus::shared().publish(AppEvents::transferActive { displayName, request.filename, true });
    // Data is taken only from the address the relay lists for the consented sender.
    const QString key = normalisedTransportID(request.from);
    const auto& peers = m_transport.peers();
    // Both sides are compared in key form, so a listed "AB-12" matches a request from "ab12".
    const auto sender = std::find_if(peers.begin(), peers.end(),
        [&key](const TransferPeer& peer) { return normalisedTransportID(peer.commonname) == key; });
    const QString senderAddress = sender == peers.end() ? QString() : sender->address;
    // An unlisted sender and one listed without an address are treated alike, as unreachable.
    if (senderAddress.isEmpty()) {
        received(request, displayName,
            std::unexpected(TransferFailure { QKDControlError { QKDControlError::Code::unreachable } }));
        return;
    }
    // A negative announced size is passed on as 0.
    m_control.receiveFile(
        request.from, destination, false, std::max<qint64>(request.size, 0), displayName, senderAddress,
        [this, later = laterFromElsewhere(), from = request.from] {
            // This message is what the sender waits for before it sends data, so it goes out from
            // the control's callback and not right after the Y.
            later([this, from] { m_transport.send(answer(from, QStringLiteral("READY_TO_RECEIVE"))); });
        },
        [this, later = laterFromElsewhere(), request, displayName](
            const std::expected<QString, TransferFailure>& result) {
            later([this, request, displayName, result] { received(request, displayName, result); });
        });
}

// Common end of a receive, whether it succeeded, failed or never started. A success skips both
// branches and just clears the state.
void TransferRequests::received(
    const IncomingRequest& request, const QString& displayName, const std::expected<QString, TransferFailure>& result)
{
    // A cancelled receive is only logged: the user gets no error and the peer no ABORT.
    if (!result && result.error().isCancelled()) {
        Log::client(QStringLiteral("transfer from ") + displayName + QStringLiteral(" cancelled by peer"));
    } else if (!result) {
        const QString description = result.error().description();
        Log::error(QStringLiteral("QKD receive failed: ") + description);
        m_notifier.notify(Severity::error,
            QStringLiteral("Could not receive ") + request.filename + QStringLiteral(": ") + description);
        // Tells the sender to stop; the size in meta is the text "0", not a number.
        m_transport.send({
            { QStringLiteral("target_id"), request.from },
            { QStringLiteral("payload"), QStringLiteral("ABORT") },
            { QStringLiteral("meta"),
                QJsonObject { { QStringLiteral("filename"), request.filename },
                    { QStringLiteral("size"), QStringLiteral("0") } } },
        });
    }
    m_transport.setActiveReceive(std::nullopt);
    settleIncoming(request.from);
}

// Clears the pending mark only while it still names this sender, so ending one request leaves
// another peer's mark alone.
void TransferRequests::settleIncoming(const QString& from)
{
    const std::optional<QString>& pending = m_transport.pendingIncomingPeerID();
    if (pending && normalisedTransportID(*pending) == normalisedTransportID(from))
        m_transport.setPendingIncomingPeerID(std::nullopt);
}

} // namespace zarvo
