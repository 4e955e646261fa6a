#include "ZarvoClient/UI/Model/BackendAppServices.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Accounts/CompanyName.h"
#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"
#include "ZarvoClient/Backend/Assistant/OssiaStore.h"
#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"
#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/Shell.h"

#include <QPointer>
#include <QStandardPaths>

namespace zarvo {

namespace {

// The transfer view-model asks from its own queue and waits there while the drive client answers on its thread;
// a call the client dropped as it went ends as a transport failure.
template <typename T> std::expected<T, DriveHTTPError> answerOf(QFuture<std::expected<T, DriveHTTPError>> call)
{
    call.waitForFinished();
    if (call.resultCount() == 0)
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, QStringLiteral("client stopped") });
    return call.result();
}

} // namespace

BackendAppServices::BackendAppServices(Backend& backend)
    : m_backend(backend)
    , m_assistantChat([&backend] { backend.serverSocket().send(ManagementFrames::assistantPolicyRequest()); })
{
}

BackendAppServices::~BackendAppServices() = default;

ProtectionServices& BackendAppServices::protection()
{
    if (!m_protection)
        m_protection.emplace(m_backend.endpointSecurity(), PCScan::shared(), m_backend.policy(), YaraEngine::shared());
    return *m_protection;
}

void BackendAppServices::bootstrap(std::function<void()> finished)
{
    m_backend.bootstrap(std::move(finished));
}

StartupPayload BackendAppServices::mainAppVariables()
{
    return m_backend.mainAppVariables();
}

Gateways::Listing BackendAppServices::gateways()
{
    return m_backend.gateways();
}

QList<VPNStatusRecord> BackendAppServices::checkLogs()
{
    return m_backend.checkLogs();
}

bool BackendAppServices::isTowerConnected()
{
    return m_backend.serverSocket().isConnected();
}

void BackendAppServices::observeTowerOpened(std::function<void()> opened)
{
    // Asked while the view-model is made, before its start-up connects the socket, as the socket wants its
    // listeners.
    m_backend.serverSocket().addOpenedListener(
        [opened = std::move(opened)](std::uint64_t) { runOnMainThread(opened); });
}

NEVPNStatus BackendAppServices::tunnelStatus()
{
    return m_backend.tunnelManager().currentStatus();
}

void BackendAppServices::observeTunnelStatus(std::function<void()> primed, TunnelStatusObserver changed)
{
    NETunnelManager& manager = m_backend.tunnelManager();
    // Loading waits on the tunnel service, so it happens off the GUI thread.
    m_priming.async(
        [&manager, context = QPointer(&m_context), primed = std::move(primed), changed = std::move(changed)] {
            manager.primeStatusUpdates();
            runOnMainThread([&manager, context, primed, changed] {
                if (!context)
                    return;
                QObject::connect(&manager, &NETunnelManager::statusChanged, context.data(), changed);
                primed();
            });
        });
}

std::expected<void, BackendConnectError> BackendAppServices::connect(
    const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
{
    return m_backend.connect(profile, oneTimeCode);
}

bool BackendAppServices::disconnect()
{
    VPNRuntime& runtime = m_backend.vpnRuntime();
    return runtime.completeDisconnect(runtime.prepareDisconnect(), true);
}

ConnectionData BackendAppServices::connectionData()
{
    return m_backend.vpnRuntime().connectionData();
}

QString BackendAppServices::companyAlias(const QString& companyName)
{
    return CompanyName::alias(companyName);
}

void BackendAppServices::startTransferRelay()
{
    m_backend.startTransferRelay();
}

void BackendAppServices::stopTransferRelay()
{
    m_backend.stopTransferRelay();
}

bool BackendAppServices::setActiveAccount(const AccountRecord& account)
{
    return Accounts::setActive(account.email, account.companyName, account.deviceID).has_value();
}

void BackendAppServices::connectActiveAccount()
{
    m_backend.serverSocket().connectActiveAccount();
}

bool BackendAppServices::removeAccount(const QString& email, const QString& company)
{
    return m_backend.removeAccount(email, company);
}

bool BackendAppServices::selectGateway(const QString& name)
{
    return m_backend.selectGateway(name);
}

std::expected<EnrollmentResult, EnrollmentError> BackendAppServices::enroll(
    const QString& email, const QString& enrollmentToken, const QString& companyName)
{
    return m_backend.enrollment().enroll(email, enrollmentToken, companyName);
}

QString BackendAppServices::totpQRURL(const AccountRecord& account)
{
    return Accounts::totpQRURL(account);
}

void BackendAppServices::respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder)
{
    m_backend.respondToTransferConsent(id, accepted, folder);
}

void BackendAppServices::withdrawTransferConsent(const QUuid& id)
{
    m_backend.withdrawTransferConsent(id);
}

QFuture<QList<TransferPeer>> BackendAppServices::activePeers()
{
    return m_backend.transferControl().activePeers();
}

QFuture<ShareServices::Upload> BackendAppServices::uploadToSharedDrive(
    const QString& filePath, const QList<TransferPeer>& recipients, const QStringList& groups)
{
    return m_backend.transferControl().uploadToSharedDrive(filePath, recipients, groups);
}

QFuture<ShareServices::Send> BackendAppServices::requestSend(
    const TransferPeer& peer, const QString& filePath, ShareServices::ProgressHandler onProgress)
{
    constexpr bool useQKD = false; // no send from the Share page asks for a QKD-keyed transfer
    return m_backend.transferRequests().requestSend(peer, filePath, useQKD, std::move(onProgress));
}

ShareServices::DriveDetails BackendAppServices::driveDetails()
{
    return answerOf(m_backend.driveHTTPClient().driveDetails());
}

ShareServices::DriveAddress BackendAppServices::companyDriveURL(const QString& username, const QString& deviceID)
{
    return answerOf(m_backend.driveHTTPClient().companyDriveURL(username, deviceID));
}

void BackendAppServices::cancelActiveTransfer()
{
    m_backend.transferRequests().cancelActiveTransfer();
}

void BackendAppServices::cancelPendingSend()
{
    m_backend.transferRequests().cancelPendingSend();
}

OssiaPolicyRecord BackendAppServices::storedPolicy()
{
    return OssiaPolicy::shared().storedRecord();
}

std::optional<bool> BackendAppServices::desktopAnimations()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    const auto answer = Shell::run(gsettings,
        { QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations") },
        std::chrono::seconds(2));
    if (!answer)
        return std::nullopt;
    const QString value = answer->trimmed();
    if (value == u"true")
        return true;
    if (value == u"false")
        return false;
    return std::nullopt;
}

QList<OssiaConversation> BackendAppServices::loadConversations()
{
    return OssiaStore::loadConversations();
}

void BackendAppServices::saveConversations(const QList<OssiaConversation>& conversations, const QString& keeping)
{
    OssiaStore::saveConversations(conversations, keeping);
}

std::optional<OssiaPreferences> BackendAppServices::readPreferences()
{
    return OssiaStore::readPreferences();
}

void BackendAppServices::writePreferences(const OssiaPreferences& preferences)
{
    OssiaStore::writePreferences(preferences);
}

void BackendAppServices::chat(const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
    const OssiaPolicyRecord& policy, ChatDone done)
{
    m_assistantChat.send(messages, connectionID, modelID, policy, std::move(done));
}

void BackendAppServices::respondToRemoteDesktopConsent(const QString& sessionID, bool accepted)
{
    m_backend.respondToRemoteDesktopConsent(sessionID, accepted);
}

} // namespace zarvo
