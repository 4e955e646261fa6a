#pragma once

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/TransferCancellation.h"
#include "ZarvoClient/Backend/Transfer/TransferConsentRequest.h"
#include "ZarvoClient/Core/DriveHTTPError.h"
#include "ZarvoClient/Core/QKDControlError.h"
#include "ZarvoClient/Core/TransferFailure.h"
#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoClient/Core/TransferProgress.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/OwnedThread.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace zarvo {

class Notifier;
class TunnelAddresses;
class DriveHTTPCalls;

// Between the relay negotiation and the data path: asks the user about an incoming file, moves the bytes
// on worker threads and reports progress, activity and completion. Never talks to the relay. Callable from
// any thread; nothing here waits for the user or for bytes, results come through the callbacks, on a worker
// or timer thread.
class QKDControl final
{
public:
    using TransferError = QKDControlError;

    struct ConsentOutcome
    {
        bool accepted = false;
        // The folder the user chose; absent when declined.
        std::optional<QString> folder;
        bool withdrawn = false;
    };

    struct Timings
    {
        std::chrono::milliseconds consent { std::chrono::seconds(360) };
        std::chrono::milliseconds boundWait { std::chrono::seconds(10) };
        quint16 port = DirectTransfer::port;
        DirectTransfer::Timings data;
    };

    using ConsentDone = std::function<void(const ConsentOutcome&)>;
    // The path the file landed at.
    using ReceiveDone = std::function<void(const std::expected<QString, TransferFailure>&)>;
    using SendDone = std::function<void(const std::expected<void, TransferFailure>&)>;
    using ProgressHandler = std::function<void(const TransferProgress&)>;

    // `session`: the tunnel's session, whose profile names the uploader.
    QKDControl(Notifier& notifier, TunnelAddresses& addresses, DriveHTTPCalls& services, VPNSessionReader session);
    QKDControl(Notifier& notifier, TunnelAddresses& addresses, DriveHTTPCalls& services, VPNSessionReader session,
        Timings timings);
    // Stops the running transfers and waits for their workers.
    ~QKDControl();
    QKDControl(const QKDControl&) = delete;
    QKDControl& operator=(const QKDControl&) = delete;

    // Publishes the question; the first of answer, withdrawal and expiry decides, withdraws the banner and
    // calls done once. Returns the question's id.
    QUuid askUserToAccept(const QString& sender, const QString& filename, qint64 size, bool external,
        const QString& bannerID, ConsentDone done);
    // The user interface's answer to the question with this id; unknown or settled ids change nothing.
    void respondToConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder);
    void withdrawConsent(const QUuid& id);

    // Listens on this device's tunnel address for the file from senderAddress only. onBound runs once the
    // receiver listens (not at all when it does not within the bound wait).
    void receiveFile(const QString& from, const QString& destination, bool wantsQKD, qint64 expectedSize,
        const QString& senderName, const QString& senderAddress, std::function<void()> onBound, ReceiveDone done);
    void sendBytes(const QString& filePath, const TransferPeer& peer, ProgressHandler onProgress, SendDone done);

    void stopListener();
    void cancelActiveReceive();
    void cancelReceive(const QString& from);
    void cancelActiveSend();

    // The colleagues the in-tunnel services know; empty when they cannot be asked.
    QFuture<QList<TransferPeer>> activePeers();
    // Puts the file on the company drive for these colleagues and groups, and the uploader; the drive's reply.
    QFuture<std::expected<QString, DriveHTTPError>> uploadToSharedDrive(
        const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups);

private:
    struct Consent;

    void decide(const std::shared_ptr<Consent>& consent, const ConsentOutcome& outcome);
    void runReceive(const QString& from, const QString& localAddress, const QString& destination, qint64 expectedSize,
        const QString& senderName, const QString& senderAddress, const std::shared_ptr<TransferCancellation>& cancel,
        const std::function<void()>& onBound, const ReceiveDone& done);
    void runSend(const QString& filePath, const TransferPeer& peer, const std::shared_ptr<TransferCancellation>& cancel,
        const ProgressHandler& onProgress, const SendDone& done);

    Notifier& m_notifier;
    TunnelAddresses& m_addresses;
    DriveHTTPCalls& m_services;
    const VPNSessionReader m_session;
    const Timings m_timings;

    // Guards the fields below; taken before a cancellation's own lock, never across a wait.
    std::mutex m_lock;
    std::shared_ptr<TransferCancellation> m_receiveCancellation;
    QString m_receivingFrom;
    std::shared_ptr<TransferCancellation> m_sendCancellation;
    QMap<QUuid, std::shared_ptr<Consent>> m_consents;

    // One receive and one send at a time, as the transport holds one of each; an upload's account and address
    // are read apart from the caller's thread. Each queue's worker exists only while it has work.
    SerialQueue m_receives { "QKDReceive" };
    SerialQueue m_sends { "QKDSend" };
    SerialQueue m_uploads { "QKDUpload" };
    QObject* m_timerContext = nullptr;
    // Last, so the timers stop before the state they decide on goes.
    OwnedThread m_timerThread;
};

} // namespace zarvo
