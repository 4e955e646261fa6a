#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoClient/UI/Features/Transfer/DriveTexts.h"
#include "ZarvoClient/UI/Features/Transfer/ShareServices.h"
#include "ZarvoClient/UI/Features/Transfer/TransferServices.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

namespace zarvo {

// The peer transfer as the views show it: the relay's users, the question a sender asks, the send waiting
// for an answer, the running transfer and each outcome until the views clear it. It is also the Share
// page's way to the transfer back end and to the files the transfer's views look at; the calls that block run on
// its own queues. The application model hands it the connection's state and the account the Share page asks the
// drive for. Lives on the GUI thread.
class TransferViewModel final : public QObject, public ShareServices
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferViewModel)

    Q_PROPERTY(QKDActivity qkdActivity READ qkdActivity NOTIFY qkdActivityChanged)
    Q_PROPERTY(QList<TransferPeer> transferPeers READ transferPeers NOTIFY transferPeersChanged)
    Q_PROPERTY(std::optional<TransferConsentPrompt> pendingTransferConsent READ pendingTransferConsent NOTIFY
            pendingTransferConsentChanged)
    Q_PROPERTY(std::optional<CompletedTransfer> completedTransfer READ completedTransfer WRITE setCompletedTransfer
            NOTIFY completedTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> pendingSend READ pendingSend WRITE setPendingSend NOTIFY pendingSendChanged)
    Q_PROPERTY(std::optional<ActiveDirectTransfer> activeDirectTransfer READ activeDirectTransfer WRITE
            setActiveDirectTransfer NOTIFY activeDirectTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> declinedSend READ declinedSend WRITE setDeclinedSend NOTIFY declinedSendChanged)
    Q_PROPERTY(std::optional<CancelledTransfer> cancelledTransfer READ cancelledTransfer WRITE setCancelledTransfer
            NOTIFY cancelledTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> sentTransfer READ sentTransfer WRITE setSentTransfer NOTIFY sentTransferChanged)
    Q_PROPERTY(std::optional<TransferProgress> activeTransfer READ activeTransfer NOTIFY activeTransferChanged)
    Q_PROPERTY(
        ConnectionState connectionState READ connectionState WRITE setConnectionState NOTIFY connectionStateChanged)

public:
    // `services` must outlive this.
    explicit TransferViewModel(TransferServices& services, QObject* parent = nullptr);
    ~TransferViewModel() override;

    QKDActivity qkdActivity() const { return m_qkdActivity; }
    const QList<TransferPeer>& transferPeers() const { return m_transferPeers; }
    const std::optional<TransferConsentPrompt>& pendingTransferConsent() const { return m_pendingTransferConsent; }
    const std::optional<CompletedTransfer>& completedTransfer() const { return m_completedTransfer; }
    const std::optional<PeerFile>& pendingSend() const { return m_pendingSend; }
    const std::optional<ActiveDirectTransfer>& activeDirectTransfer() const { return m_activeDirectTransfer; }
    const std::optional<PeerFile>& declinedSend() const { return m_declinedSend; }
    const std::optional<CancelledTransfer>& cancelledTransfer() const { return m_cancelledTransfer; }
    const std::optional<PeerFile>& sentTransfer() const { return m_sentTransfer; }
    const std::optional<TransferProgress>& activeTransfer() const { return m_activeTransfer; }
    ConnectionState connectionState() const { return m_connectionState; }
    const std::optional<AccountRecord>& activeAccount() const { return m_activeAccount; }
    const std::optional<DriveTexts::SelectedProfile>& selectedProfile() const { return m_selectedProfile; }

    // The views clear each outcome once the user has seen it.
    void setCompletedTransfer(const std::optional<CompletedTransfer>& value);
    void setPendingSend(const std::optional<PeerFile>& value);
    void setActiveDirectTransfer(const std::optional<ActiveDirectTransfer>& value);
    void setDeclinedSend(const std::optional<PeerFile>& value);
    void setCancelledTransfer(const std::optional<CancelledTransfer>& value);
    void setSentTransfer(const std::optional<PeerFile>& value);
    // From the connection and the accounts, through the application model.
    void setConnectionState(ConnectionState value);
    void setIdentity(
        const std::optional<AccountRecord>& account, const std::optional<DriveTexts::SelectedProfile>& profile);

    // Without a folder the file goes to the chosen save folder.
    void respondToTransferConsent(bool accepted, const std::optional<QString>& folder);
    // Stores the folder the person picked as the save folder, off the GUI thread.
    void rememberSaveFolder(const QString& folder);
    // Whether received files can be saved in `folder`: a folder this user may write in.
    QFuture<bool> canSaveIn(const QString& folder);
    // The file's size; none when it is not there.
    QFuture<std::optional<qint64>> sizeOf(const QString& path);
    // Records a notice for the user; the store writes its log, so it is done on the queue.
    void notify(Severity severity, const QString& message);
    void cancelActiveTransfer();
    void cancelPendingSend();

    // Applies the events of the peer transfer; the others change nothing.
    void handle(const AppEvent& event);

    QFuture<QList<TransferPeer>> activePeers() override;
    QFuture<DriveDetails> driveDetails() override;
    QFuture<DriveAddress> companyDriveURL(const QString& username, const QString& deviceID) override;
    QFuture<Upload> uploadToSharedDrive(
        const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups) override;
    QFuture<Send> requestSend(const TransferPeer& peer, const QString& filePath, ProgressHandler onProgress) override;

signals:
    void qkdActivityChanged();
    void transferPeersChanged();
    void pendingTransferConsentChanged();
    void completedTransferChanged();
    void pendingSendChanged();
    void activeDirectTransferChanged();
    void declinedSendChanged();
    void cancelledTransferChanged();
    void sentTransferChanged();
    void activeTransferChanged();
    void connectionStateChanged();
    void identityChanged();

private:
    template <typename T> void update(T& field, const T& value, void (TransferViewModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }
    // Runs `job` on `queue`; the future finishes with its result.
    template <typename Result, typename Job> QFuture<Result> onQueue(SerialQueue& queue, Job job);

    void apply(const AppEvents::peersUpdated& event);
    void apply(const AppEvents::transferAborted& event);
    void apply(const AppEvents::transferActive& event);
    void apply(const AppEvents::transferConsentRequest& event);
    void apply(const AppEvents::transferReceived& event);
    void apply(const AppEvents::transferSent& event);
    void apply(const AppEvents::transferProgress& event);
    void apply(const AppEvents::qkdActivity& event);
    void apply(const AppEvents::transferConsentExpired& event);
    template <typename Ignored> void apply(const Ignored&) { }

    TransferServices& m_services;
    QKDActivity m_qkdActivity = QKDActivity::idle;
    QList<TransferPeer> m_transferPeers;
    std::optional<TransferConsentPrompt> m_pendingTransferConsent;
    std::optional<CompletedTransfer> m_completedTransfer;
    std::optional<PeerFile> m_pendingSend;
    std::optional<ActiveDirectTransfer> m_activeDirectTransfer;
    std::optional<PeerFile> m_declinedSend;
    std::optional<CancelledTransfer> m_cancelledTransfer;
    std::optional<PeerFile> m_sentTransfer;
    std::optional<TransferProgress> m_activeTransfer;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    std::optional<AccountRecord> m_activeAccount;
    std::optional<DriveTexts::SelectedProfile> m_selectedProfile;
    // Last: their jobs finish before anything above goes. The drive's calls wait on the network; the file work
    // the views wait for does not queue behind them.
    SerialQueue m_queue { "TransferViewModel" };
    SerialQueue m_fileWork { "TransferViewModel.files" };
};

} // namespace zarvo
