#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/UI/Model/AppServices.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"
#include "ZarvoClient/UI/Model/EngineProtectionServices.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

#include <optional>

namespace zarvo {

class Backend;

// The view-model's services as the started back end provides them. Lives on the GUI thread, after
// Backend::start() and before Backend::stop().
class BackendAppServices final : public AppServices,
                                 public TransferServices,
                                 public AssistantServices,
                                 public RemoteDesktopServices
{
public:
    explicit BackendAppServices(Backend& backend);
    ~BackendAppServices() override;

    void bootstrap(std::function<void()> finished) override;
    StartupPayload mainAppVariables() override;
    Gateways::Listing gateways() override;
    QList<VPNStatusRecord> checkLogs() override;
    bool isTowerConnected() override;
    void observeTowerOpened(std::function<void()> opened) override;
    NEVPNStatus tunnelStatus() override;
    void observeTunnelStatus(std::function<void()> primed, TunnelStatusObserver changed) override;
    std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode) override;
    bool disconnect() override;
    ConnectionData connectionData() override;
    QString companyAlias(const QString& companyName) override;
    void startTransferRelay() override;
    void stopTransferRelay() override;
    bool setActiveAccount(const AccountRecord& account) override;
    void connectActiveAccount() override;
    bool removeAccount(const QString& email, const QString& company) override;
    bool selectGateway(const QString& name) override;
    std::expected<EnrollmentResult, EnrollmentError> enroll(
        const QString& email, const QString& enrollmentToken, const QString& companyName) override;
    QString totpQRURL(const AccountRecord& account) override;
    TransferServices& transferServices() override { return *this; }
    AssistantServices& assistantServices() override { return *this; }
    RemoteDesktopServices& remoteDesktopServices() override { return *this; }
    void respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) override;
    void withdrawTransferConsent(const QUuid& id) override;
    QFuture<QList<TransferPeer>> activePeers() override;
    QFuture<ShareServices::Upload> uploadToSharedDrive(
        const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups) override;
    QFuture<ShareServices::Send> requestSend(
        const TransferPeer& peer, const QString& filePath, ShareServices::ProgressHandler onProgress) override;
    ShareServices::DriveDetails driveDetails() override;
    ShareServices::DriveAddress companyDriveURL(const QString& username, const QString& deviceID) override;
    void cancelActiveTransfer() override;
    void cancelPendingSend() override;
    OssiaPolicyRecord storedPolicy() override;
    std::optional<bool> desktopAnimations() override;
    QList<OssiaConversation> loadConversations() override;
    void saveConversations(const QList<OssiaConversation>& conversations, const QString& keeping) override;
    std::optional<OssiaPreferences> readPreferences() override;
    void writePreferences(const OssiaPreferences& preferences) override;
    void chat(const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
        const OssiaPolicyRecord& policy, ChatDone done) override;
    SerialQueue& storeQueue() override { return m_assistantFiles; }
    void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted) override;
    ProtectionServices& protection() override;
    // The vault widgets' services, made with these.
    VaultServices& vaultServices() { return m_vault; }

private:
    Backend& m_backend;
    // Made when first asked, once the back end has started.
    std::optional<EngineProtectionServices> m_protection;
    ClientVaultServices m_vault;
    // Outlives the assistant's widget windows. A refused token asks the management channel for a fresh policy.
    OssiaChat m_assistantChat;
    QObject m_context; // ends the status deliveries when this goes
    // Goes before the back end: the assistant's saves still queued are written at quit.
    SerialQueue m_assistantFiles { "Assistant.files" };
    // Last: loading the tunnel service's status finishes before anything above goes.
    SerialQueue m_priming { "AppServices.priming" };
};

} // namespace zarvo
