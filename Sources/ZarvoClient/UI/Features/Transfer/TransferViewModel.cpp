#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QFileInfo>
#include <QPromise>

#include <memory>

namespace zarvo {

TransferViewModel::TransferViewModel(TransferServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

TransferViewModel::~TransferViewModel() = default;

template <typename Result, typename Job> QFuture<Result> TransferViewModel::onQueue(SerialQueue& queue, Job job)
{
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    queue.async([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
    return future;
}

void TransferViewModel::setCompletedTransfer(const std::optional<CompletedTransfer>& value)
{
    update(m_completedTransfer, value, &TransferViewModel::completedTransferChanged);
}

void TransferViewModel::setPendingSend(const std::optional<PeerFile>& value)
{
    update(m_pendingSend, value, &TransferViewModel::pendingSendChanged);
}

void TransferViewModel::setActiveDirectTransfer(const std::optional<ActiveDirectTransfer>& value)
{
    update(m_activeDirectTransfer, value, &TransferViewModel::activeDirectTransferChanged);
}

void TransferViewModel::setDeclinedSend(const std::optional<PeerFile>& value)
{
    update(m_declinedSend, value, &TransferViewModel::declinedSendChanged);
}

void TransferViewModel::setCancelledTransfer(const std::optional<CancelledTransfer>& value)
{
    update(m_cancelledTransfer, value, &TransferViewModel::cancelledTransferChanged);
}

void TransferViewModel::setSentTransfer(const std::optional<PeerFile>& value)
{
    update(m_sentTransfer, value, &TransferViewModel::sentTransferChanged);
}

void TransferViewModel::setConnectionState(ConnectionState value)
{
    update(m_connectionState, value, &TransferViewModel::connectionStateChanged);
}

void TransferViewModel::setIdentity(
    const std::optional<AccountRecord>& account, const std::optional<DriveTexts::SelectedProfile>& profile)
{
    if (account == m_activeAccount && profile == m_selectedProfile)
        return;
    m_activeAccount = account;
    m_selectedProfile = profile;
    emit identityChanged();
}

void TransferViewModel::respondToTransferConsent(bool accepted, const std::optional<QString>& folder)
{
    const auto request = m_pendingTransferConsent;
    if (!request)
        return;
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {},
        &TransferViewModel::pendingTransferConsentChanged);
    // The transfer side joins the offered name, which it has already checked to be a plain name, to the folder.
    m_services.respondToTransferConsent(
        request->id, accepted, accepted ? std::optional(folder.value_or(request->saveFolder)) : std::nullopt);
}

void TransferViewModel::rememberSaveFolder(const QString& folder)
{
    m_fileWork.async([folder] { Preferences::setValue(QStringLiteral("zarvo.transferSaveFolder"), folder); });
}

QFuture<bool> TransferViewModel::canSaveIn(const QString& folder)
{
    return onQueue<bool>(m_fileWork, [folder] {
        const QFileInfo info(folder);
        return info.isDir() && info.isWritable();
    });
}

QFuture<std::optional<qint64>> TransferViewModel::sizeOf(const QString& path)
{
    return onQueue<std::optional<qint64>>(m_fileWork, [path] {
        const QFileInfo file(path);
        return file.exists() ? std::optional(file.size()) : std::nullopt;
    });
}

void TransferViewModel::notify(Severity severity, const QString& message)
{
    m_fileWork.async([severity, message] { NotificationStore::shared().notify(severity, message); });
}

void TransferViewModel::cancelActiveTransfer()
{
    m_services.cancelActiveTransfer();
}

void TransferViewModel::cancelPendingSend()
{
    m_services.cancelPendingSend();
}

void TransferViewModel::handle(const AppEvent& event)
{
    std::visit([this](const auto& payload) { apply(payload); }, event);
}

void TransferViewModel::apply(const AppEvents::peersUpdated& event)
{
    update(m_transferPeers, event.peers, &TransferViewModel::transferPeersChanged);
}

void TransferViewModel::apply(const AppEvents::transferAborted& event)
{
    const auto consent = m_pendingTransferConsent;
    const auto send = m_pendingSend;
    if (consent)
        m_services.withdrawTransferConsent(consent->id);
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {},
        &TransferViewModel::pendingTransferConsentChanged);
    update(m_pendingSend, std::optional<PeerFile> {}, &TransferViewModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {},
        &TransferViewModel::activeDirectTransferChanged);

    const QString peer = consent ? consent->sender : send ? send->peer : event.peer;
    const std::optional<QString> file = consent ? std::optional(consent->filename)
        : send                                  ? std::optional(send->filename)
                                                : std::nullopt;
    update(m_cancelledTransfer, std::optional(CancelledTransfer { peer, file }),
        &TransferViewModel::cancelledTransferChanged);
    notify(Severity::warning, peer + QStringLiteral(" cancelled the transfer."));
}

void TransferViewModel::apply(const AppEvents::transferActive& event)
{
    update(m_pendingSend, std::optional<PeerFile> {}, &TransferViewModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional(ActiveDirectTransfer { event.peer, event.filename, event.receiving }),
        &TransferViewModel::activeDirectTransferChanged);
}

void TransferViewModel::apply(const AppEvents::transferConsentRequest& event)
{
    update(m_pendingTransferConsent, std::optional(event.request), &TransferViewModel::pendingTransferConsentChanged);
}

void TransferViewModel::apply(const AppEvents::transferReceived& event)
{
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {},
        &TransferViewModel::activeDirectTransferChanged);
    update(m_activeTransfer, std::optional<TransferProgress> {}, &TransferViewModel::activeTransferChanged);
    update(m_completedTransfer, std::optional(CompletedTransfer { event.filename, event.sender, event.path }),
        &TransferViewModel::completedTransferChanged);
}

void TransferViewModel::apply(const AppEvents::transferSent& event)
{
    update(m_activeTransfer, std::optional<TransferProgress> {}, &TransferViewModel::activeTransferChanged);
    update(m_pendingSend, std::optional<PeerFile> {}, &TransferViewModel::pendingSendChanged);
    update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {},
        &TransferViewModel::activeDirectTransferChanged);
    update(m_sentTransfer, std::optional(PeerFile { event.peer, event.filename }),
        &TransferViewModel::sentTransferChanged);
}

void TransferViewModel::apply(const AppEvents::transferProgress& event)
{
    update(m_activeTransfer, std::optional(event.progress), &TransferViewModel::activeTransferChanged);
}

void TransferViewModel::apply(const AppEvents::qkdActivity& event)
{
    update(m_qkdActivity, event.activity, &TransferViewModel::qkdActivityChanged);
    if (event.activity == QKDActivity::idle)
        update(m_activeDirectTransfer, std::optional<ActiveDirectTransfer> {},
            &TransferViewModel::activeDirectTransferChanged);
}

void TransferViewModel::apply(const AppEvents::transferConsentExpired&)
{
    if (!m_pendingTransferConsent)
        return;
    notify(Severity::warning,
        QStringLiteral("Declined ") + m_pendingTransferConsent->filename
            + QStringLiteral(" — the request went unanswered."));
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {},
        &TransferViewModel::pendingTransferConsentChanged);
}

QFuture<QList<TransferPeer>> TransferViewModel::activePeers()
{
    return m_services.activePeers();
}

QFuture<ShareServices::DriveDetails> TransferViewModel::driveDetails()
{
    return onQueue<DriveDetails>(m_queue, [&services = m_services] { return services.driveDetails(); });
}

QFuture<ShareServices::DriveAddress> TransferViewModel::companyDriveURL(
    const QString& username, const QString& deviceID)
{
    return onQueue<DriveAddress>(
        m_queue, [&services = m_services, username, deviceID] { return services.companyDriveURL(username, deviceID); });
}

QFuture<ShareServices::Upload> TransferViewModel::uploadToSharedDrive(
    const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups)
{
    return m_services.uploadToSharedDrive(filePath, recipients, groups);
}

QFuture<ShareServices::Send> TransferViewModel::requestSend(
    const TransferPeer& peer, const QString& filePath, ProgressHandler onProgress)
{
    return m_services.requestSend(peer, filePath, std::move(onProgress));
}

} // namespace zarvo
