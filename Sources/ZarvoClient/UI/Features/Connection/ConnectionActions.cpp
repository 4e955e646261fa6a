#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

namespace {
const QString tunnelStillStopping
    = QStringLiteral("The VPN is still disconnecting. The account or gateway was not changed.");
} // namespace

void ConnectionViewModel::connect()
{
    if (m_isDisconnecting || m_isChangingGateway || m_isSwitchingAccount)
        return;
    if (m_account && m_account->revoked.value_or(false)) {
        update(m_connectionIssue, std::optional(QStringLiteral("VPN access revoked by TAVEX.")),
            &ConnectionViewModel::connectionIssueChanged);
        update(m_connectionState, ConnectionState::error, &ConnectionViewModel::connectionStateChanged);
        return;
    }
    if (!m_profile) {
        // The network page shows the issue; nothing would show it anywhere else.
        update(m_connectionIssue, std::optional(QStringLiteral("Choose a profile before connecting.")),
            &ConnectionViewModel::connectionIssueChanged);
        return;
    }
    if (m_profile->requiresMFA) {
        emit oneTimeCodeNeeded(*m_profile);
        return;
    }
    connect(*m_profile, std::nullopt);
}

void ConnectionViewModel::connect(const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
{
    update(m_connectionState, ConnectionState::connecting, &ConnectionViewModel::connectionStateChanged);
    offMain(
        this, m_connectQueue,
        [&services = m_services, profile, oneTimeCode] { return services.connect(profile, oneTimeCode); },
        [this](const std::expected<void, BackendConnectError>& started) {
            if (started) {
                update(m_connectionIssueSettingsURL, std::optional<QString> {},
                    &ConnectionViewModel::connectionIssueSettingsURLChanged);
                return;
            }
            update(m_connectionState, ConnectionState::error, &ConnectionViewModel::connectionStateChanged);
            update(m_connectionIssue, std::optional(started.error().description()),
                &ConnectionViewModel::connectionIssueChanged);
            const bool needsApproval = started.error().runtimeError
                && started.error().runtimeError->code == ConnectError::Code::systemExtensionNeedsApproval;
            update(m_connectionIssueSettingsURL, needsApproval ? std::optional(tunnelServiceSettingsURL) : std::nullopt,
                &ConnectionViewModel::connectionIssueSettingsURLChanged);
        });
}

void ConnectionViewModel::reconnect(
    const ProfileRecord& profile, std::function<void(std::expected<void, BackendConnectError>)> done)
{
    offMain(
        this, m_connectQueue, [&services = m_services, profile] { return services.connect(profile, std::nullopt); },
        std::move(done));
}

void ConnectionViewModel::beginPendingDisconnect()
{
    m_disconnectRequestedAt = QDateTime::currentDateTimeUtc();
    update(m_isDisconnecting, true, &ConnectionViewModel::isDisconnectingChanged);
}

void ConnectionViewModel::endPendingDisconnect()
{
    m_disconnectRequestedAt.reset();
    update(m_isDisconnecting, false, &ConnectionViewModel::isDisconnectingChanged);
}

void ConnectionViewModel::disconnect()
{
    disconnectThen({});
}

void ConnectionViewModel::markDisconnectRequested()
{
    beginPendingDisconnect();
}

void ConnectionViewModel::disconnectThen(std::function<void(bool stopped)> done)
{
    if (m_isDisconnecting) {
        if (done)
            done(false);
        return;
    }
    Log::client(QStringLiteral("UI disconnect tapped (state=") + rawValue(m_connectionState) + QStringLiteral(")"));
    emit disconnectRequested();
    beginPendingDisconnect();
    offMain(
        this, m_workQueue, [&services = m_services] { return services.disconnect(); },
        [this, done = std::move(done)](bool stopped) {
            endPendingDisconnect();
            if (stopped) {
                update(m_connectionState, ConnectionState::disconnected, &ConnectionViewModel::connectionStateChanged);
                clearSession();
            } else {
                update(m_connectionState, ConnectionState::error, &ConnectionViewModel::connectionStateChanged);
                update(m_connectionIssue,
                    std::optional(
                        QStringLiteral("The previous VPN session did not finish disconnecting. Try Force Disconnect "
                                       "before reconnecting.")),
                    &ConnectionViewModel::connectionIssueChanged);
            }
            if (done)
                done(stopped);
        });
}

void ConnectionViewModel::stopThen(std::function<void(bool stopped)> done)
{
    beginPendingDisconnect();
    offMain(
        this, m_workQueue, [&services = m_services] { return services.disconnect(); },
        [this, done = std::move(done)](bool stopped) {
            endPendingDisconnect();
            if (stopped)
                update(m_connectionState, ConnectionState::disconnected, &ConnectionViewModel::connectionStateChanged);
            done(stopped);
        });
}

void ConnectionViewModel::stopInBackground()
{
    beginPendingDisconnect();
    // The pending disconnect ends with the "disconnected" status.
    m_workQueue.async([&services = m_services] { services.disconnect(); });
}

void ConnectionViewModel::dismissConnectionIssue()
{
    update(m_connectionIssueSettingsURL, std::optional<QString> {},
        &ConnectionViewModel::connectionIssueSettingsURLChanged);
    update(m_connectionIssue, std::optional<QString> {}, &ConnectionViewModel::connectionIssueChanged);
    emit connectionIssueDismissed();
}

void ConnectionViewModel::clearConnectionIssue()
{
    update(m_connectionIssue, std::optional<QString> {}, &ConnectionViewModel::connectionIssueChanged);
}

// Identity changes: the account or the gateway.

void ConnectionViewModel::stopForIdentityChange(std::function<void(bool mayChange)> done)
{
    if (!tunnelIsUp() && m_connectionState == ConnectionState::disconnected && !m_isDisconnecting) {
        done(true);
        return;
    }
    stopThen([this, done = std::move(done)](bool stopped) {
        if (stopped) {
            done(true);
            return;
        }
        emit identityChangeRefused(tunnelStillStopping);
        update(m_connectionState, ConnectionState::error, &ConnectionViewModel::connectionStateChanged);
        update(m_connectionIssue, std::optional(tunnelStillStopping), &ConnectionViewModel::connectionIssueChanged);
        done(false);
    });
}

void ConnectionViewModel::selectGateway(const QString& name)
{
    if (name == m_activeGateway || m_isChangingGateway)
        return;
    const std::optional<QString> identity = m_account ? std::optional(m_account->id()) : std::nullopt;
    update(m_isChangingGateway, true, &ConnectionViewModel::isChangingGatewayChanged);
    stopForIdentityChange([this, name, identity](bool mayChange) {
        const std::optional<QString> now = m_account ? std::optional(m_account->id()) : std::nullopt;
        if (!mayChange || now != identity) {
            update(m_isChangingGateway, false, &ConnectionViewModel::isChangingGatewayChanged);
            return;
        }
        offMain(
            this, m_workQueue, [&services = m_services, name] { return services.selectGateway(name); },
            [this, name](bool switched) {
                if (switched) {
                    update(m_activeGateway, name, &ConnectionViewModel::activeGatewayChanged);
                    update(m_gateways, m_services.gateways().names, &ConnectionViewModel::gatewaysChanged);
                }
                update(m_isChangingGateway, false, &ConnectionViewModel::isChangingGatewayChanged);
            });
    });
}

} // namespace zarvo
