#include "ZarvoClient/Backend/Transfer/QKDControl.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Transfer/DriveUpload.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

namespace zarvo {

namespace {

void publishActivity(QKDActivity activity)
{
    EventBus::shared().publish(AppEvents::qkdActivity { activity });
}

void raise(const std::shared_ptr<TransferCancellation>& cancellation)
{
    if (cancellation)
        cancellation->cancel();
}

// The uploader's name: the VPN profile's, else the active account's e-mail address, else the login name.
QString senderUsername(const VPNSession& session)
{
    const QString profile = session.profileName;
    if (!profile.isEmpty())
        return profile;
    if (const std::optional<AccountRecord> account = Accounts::active())
        return account->email;
    const passwd* user = ::getpwuid(::geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

} // namespace

// One consent question; whoever takes it first owns the outcome.
struct QKDControl::Consent
{
    QUuid id;
    QString sender;
    QString bannerID;
    ConsentDone done;
    std::optional<TransferConsentRequest> request;
    std::mutex lock;
    bool taken = false;

    bool take()
    {
        std::lock_guard guard(lock);
        if (taken)
            return false;
        taken = true;
        return true;
    }
};

QKDControl::QKDControl(
    Notifier& notifier, TunnelAddresses& addresses, DriveHTTPCalls& services, VPNSessionReader session)
    : QKDControl(notifier, addresses, services, std::move(session), Timings {})
{
}

QKDControl::QKDControl(
    Notifier& notifier, TunnelAddresses& addresses, DriveHTTPCalls& services, VPNSessionReader session, Timings timings)
    : m_notifier(notifier)
    , m_addresses(addresses)
    , m_services(services)
    , m_session(std::move(session))
    , m_timings(timings)
    , m_timerThread(idleOwnedThread(QStringLiteral("QKDControl")))
{
    m_timerContext = new QObject;
    m_timerContext->moveToThread(m_timerThread.get());
    QObject::connect(m_timerThread.get(), &QThread::finished, m_timerContext, &QObject::deleteLater);
}

QKDControl::~QKDControl()
{
    stopListener();
    cancelActiveSend();
}

QUuid QKDControl::askUserToAccept(const QString& sender, const QString& filename, qint64 size, bool external,
    const QString& bannerID, ConsentDone done)
{
    auto consent = std::make_shared<Consent>();
    consent->sender = sender;
    consent->bannerID = bannerID;
    consent->done = std::move(done);
    const std::weak_ptr<Consent> weak = consent;
    consent->request.emplace(
        sender, filename, size, external,
        [this, weak](bool accepted, const std::optional<QString>& folder) {
            if (const auto consent = weak.lock())
                decide(consent, { accepted, folder, false });
        },
        [this, weak] {
            if (const auto consent = weak.lock())
                decide(consent, { false, std::nullopt, true });
        });
    consent->id = consent->request->id();
    {
        std::lock_guard guard(m_lock);
        m_consents.insert(consent->id, consent);
    }
    startOnDemand(*m_timerThread);
    QMetaObject::invokeMethod(m_timerContext, [this, consent] {
        QTimer::singleShot(m_timings.consent, m_timerContext, [this, consent] {
            if (!consent->take())
                return;
            Log::client(
                QStringLiteral("no answer to ") + consent->sender + QStringLiteral("'s transfer request — declining"));
            m_notifier.withdrawSystemBanner(consent->bannerID);
            EventBus::shared().publish(AppEvents::transferConsentExpired {});
            {
                std::lock_guard guard(m_lock);
                m_consents.remove(consent->id);
            }
            consent->done({});
        });
    });
    EventBus::shared().publish(AppEvents::transferConsentRequest { consent->request->prompt() });
    return consent->id;
}

void QKDControl::respondToConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder)
{
    std::shared_ptr<Consent> consent;
    {
        std::lock_guard guard(m_lock);
        consent = m_consents.value(id);
    }
    if (consent)
        consent->request->respond(accepted, folder);
}

void QKDControl::withdrawConsent(const QUuid& id)
{
    std::shared_ptr<Consent> consent;
    {
        std::lock_guard guard(m_lock);
        consent = m_consents.value(id);
    }
    if (consent)
        consent->request->withdraw();
}

void QKDControl::decide(const std::shared_ptr<Consent>& consent, const ConsentOutcome& outcome)
{
    if (!consent->take())
        return;
    m_notifier.withdrawSystemBanner(consent->bannerID);
    {
        std::lock_guard guard(m_lock);
        m_consents.remove(consent->id);
    }
    consent->done(outcome);
}

void QKDControl::receiveFile(const QString& from, const QString& destination, bool wantsQKD, qint64 expectedSize,
    const QString& senderName, const QString& senderAddress, std::function<void()> onBound, ReceiveDone done)
{
    if (wantsQKD) {
        done(std::unexpected(TransferFailure { TransferError { TransferError::Code::qkdUnavailable } }));
        return;
    }
    const std::optional<QString> localAddress = m_addresses.anyTunnelIPv4();
    if (!localAddress || localAddress->isEmpty()) {
        done(std::unexpected(TransferFailure { TransferError { TransferError::Code::unreachable } }));
        return;
    }
    publishActivity(QKDActivity::receiving);
    auto cancellation = std::make_shared<TransferCancellation>();
    {
        std::lock_guard guard(m_lock);
        m_receiveCancellation = cancellation;
        m_receivingFrom = from;
    }
    m_receives.async([=, this, onBound = std::move(onBound), done = std::move(done)] {
        runReceive(
            from, *localAddress, destination, expectedSize, senderName, senderAddress, cancellation, onBound, done);
    });
}

void QKDControl::runReceive(const QString& from, const QString& localAddress, const QString& destination,
    qint64 expectedSize, const QString& senderName, const QString& senderAddress,
    const std::shared_ptr<TransferCancellation>& cancellation, const std::function<void()>& onBound,
    const ReceiveDone& done)
{
    const QString peerText = senderName.isEmpty() ? from : senderName;
    const quint16 port = m_timings.port;
    const QString name = QFileInfo(DirectTransfer::uniqueName(destination)).fileName();
    // The sender is told to go only when the socket listens within the bound wait; a later bind counts as none.
    const QDeadlineTimer deadline(m_timings.boundWait);
    bool listened = false;
    const auto whenBound = [&] {
        if (deadline.hasExpired())
            return;
        listened = true;
        onBound();
        Log::client(QStringLiteral("QKD receive bound on %1:%2 for %3")
                        .arg(localAddress)
                        .arg(port)
                        .arg(QFileInfo(destination).fileName()));
    };
    const std::expected<QString, DirectTransferError> outcome = DirectTransfer::receive(
        localAddress, destination, port, expectedSize, senderAddress,
        [cancellation] { return cancellation->isCancelled(); }, whenBound,
        [name, expectedSize, peerText](qint64 received, qint64 total) {
            EventBus::shared().publish(AppEvents::transferProgress { { name, received,
                total >= 1 ? total : expectedSize, peerText, QStringLiteral("receive"), false, std::nullopt } });
        },
        m_timings.data);

    {
        std::lock_guard guard(m_lock);
        if (m_receiveCancellation == cancellation) {
            m_receiveCancellation.reset();
            m_receivingFrom.clear();
        }
    }
    publishActivity(QKDActivity::idle);
    if (!outcome) {
        done(std::unexpected(TransferFailure { outcome.error() }));
        return;
    }
    if (!listened) {
        done(std::unexpected(TransferFailure { TransferError { TransferError::Code::unreachable } }));
        return;
    }
    const QString landed = QFileInfo(*outcome).fileName();
    m_notifier.notify(Severity::success, QStringLiteral("Received ") + landed + '.', true,
        { { QStringLiteral("action"), QStringLiteral("reveal-file") }, { QStringLiteral("path"), *outcome } });
    EventBus::shared().publish(AppEvents::transferReceived { landed, senderName, *outcome });
    done(*outcome);
}

void QKDControl::sendBytes(const QString& filePath, const TransferPeer& peer, ProgressHandler onProgress, SendDone done)
{
    if (peer.address.isEmpty()) {
        done(std::unexpected(TransferFailure { TransferError { TransferError::Code::unreachable } }));
        return;
    }
    publishActivity(QKDActivity::sending);
    auto cancellation = std::make_shared<TransferCancellation>();
    {
        std::lock_guard guard(m_lock);
        m_sendCancellation = cancellation;
    }
    m_sends.async([=, this, onProgress = std::move(onProgress), done = std::move(done)] {
        runSend(filePath, peer, cancellation, onProgress, done);
    });
}

void QKDControl::runSend(const QString& filePath, const TransferPeer& peer,
    const std::shared_ptr<TransferCancellation>& cancellation, const ProgressHandler& onProgress, const SendDone& done)
{
    const QString name = QFileInfo(filePath).fileName();
    const QString peerText = peer.displayName();
    const auto outcome = DirectTransfer::send(
        filePath, peer.address, m_timings.port, *cancellation,
        [&](qint64 sent, qint64 total) {
            TransferProgress progress { name, sent, total, peerText, QStringLiteral("send"), false, std::nullopt };
            EventBus::shared().publish(AppEvents::transferProgress { progress });
            progress.finished = sent >= total;
            if (onProgress)
                onProgress(progress);
        },
        m_timings.data);
    if (outcome) {
        m_notifier.notify(
            Severity::success, QStringLiteral("Sent ") + name + QStringLiteral(" to ") + peerText + '.', true);
        EventBus::shared().publish(AppEvents::transferSent { name, peerText });
    }
    {
        std::lock_guard guard(m_lock);
        if (m_sendCancellation == cancellation)
            m_sendCancellation.reset();
    }
    publishActivity(QKDActivity::idle);
    if (outcome)
        done({});
    else
        done(std::unexpected(TransferFailure { outcome.error() }));
}

void QKDControl::stopListener()
{
    std::lock_guard guard(m_lock);
    raise(m_receiveCancellation);
    m_receiveCancellation.reset();
}

void QKDControl::cancelActiveReceive()
{
    std::lock_guard guard(m_lock);
    raise(m_receiveCancellation);
}

void QKDControl::cancelReceive(const QString& from)
{
    const QString key = normalisedTransportID(from);
    if (key.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    if (key == normalisedTransportID(m_receivingFrom))
        raise(m_receiveCancellation);
}

void QKDControl::cancelActiveSend()
{
    std::lock_guard guard(m_lock);
    raise(m_sendCancellation);
}

QFuture<QList<TransferPeer>> QKDControl::activePeers()
{
    return m_services.activeUsers().then([](const std::expected<QList<TransferPeer>, DriveHTTPError>& users) {
        if (users)
            Log::client(QStringLiteral("activePeers: %1 peer(s)").arg(users->size()));
        else
            Log::error(QStringLiteral("activePeers failed: ") + users.error().description());
        return users.value_or(QList<TransferPeer>());
    });
}

QFuture<std::expected<QString, DriveHTTPError>> QKDControl::uploadToSharedDrive(
    const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups)
{
    using Upload = std::expected<QString, DriveHTTPError>;
    auto promise = std::make_shared<QPromise<Upload>>();
    auto future = promise->future();
    promise->start();
    m_uploads.async([this, promise, filePath, recipients, groups] {
        const std::optional<AccountRecord> account = Accounts::active();
        const DriveUpload::Uploader uploader { account ? account->deviceID : QString(), senderUsername(m_session()),
            m_addresses.anyTunnelIPv4() };
        m_services.activeUsers().then([&services = m_services, promise, filePath, recipients, groups, uploader](
                                          const std::expected<QList<TransferPeer>, DriveHTTPError>& users) {
            const QList<TransferPeer> driveUsers = users.value_or(QList<TransferPeer>());
            services.upload(filePath, DriveUpload::fields(recipients, groups, driveUsers, uploader))
                .then([promise](const Upload& answer) {
                    promise->addResult(answer);
                    promise->finish();
                });
        });
    });
    return future;
}

} // namespace zarvo
