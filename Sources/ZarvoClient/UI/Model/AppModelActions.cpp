#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoFoundation/Files.h"

#include <QRegularExpression>

namespace zarvo {

const QString AppModel::tunnelServiceSettingsURL = QStringLiteral("settings:tunnel-service");

void AppModel::connect()
{
    if (m_isDisconnecting || m_isChangingGateway || m_isSwitchingAccount)
        return;
    if (m_activeAccount && m_activeAccount->revoked.value_or(false)) {
        update(m_connectionIssue, std::optional(QStringLiteral("VPN access revoked by TAVEX.")),
            &AppModel::connectionIssueChanged);
        update(m_connectionState, ConnectionState::error, &AppModel::connectionStateChanged);
        return;
    }
    if (!m_selectedProfile) {
        // The network page shows the issue; nothing would show it anywhere else.
        update(m_connectionIssue, std::optional(QStringLiteral("Choose a profile before connecting.")),
            &AppModel::connectionIssueChanged);
        return;
    }
    if (m_selectedProfile->requiresMFA) {
        update(m_mfaPromptProfile, m_selectedProfile, &AppModel::mfaPromptProfileChanged);
        return;
    }
    connect(*m_selectedProfile, std::nullopt);
}

void AppModel::connect(const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
{
    update(m_connectionState, ConnectionState::connecting, &AppModel::connectionStateChanged);
    offMain(
        m_connectQueue,
        [&services = m_services, profile, oneTimeCode] { return services.connect(profile, oneTimeCode); },
        [this](const std::expected<void, BackendConnectError>& started) {
            if (started) {
                update(m_connectionIssueSettingsURL, std::optional<QString> {},
                    &AppModel::connectionIssueSettingsURLChanged);
                return;
            }
            update(m_connectionState, ConnectionState::error, &AppModel::connectionStateChanged);
            update(m_connectionIssue, std::optional(started.error().description()), &AppModel::connectionIssueChanged);
            const bool needsApproval = started.error().runtimeError
                && started.error().runtimeError->code == ConnectError::Code::systemExtensionNeedsApproval;
            update(m_connectionIssueSettingsURL, needsApproval ? std::optional(tunnelServiceSettingsURL) : std::nullopt,
                &AppModel::connectionIssueSettingsURLChanged);
        });
}

void AppModel::beginPendingDisconnect()
{
    m_disconnectRequestedAt = QDateTime::currentDateTimeUtc();
    update(m_isDisconnecting, true, &AppModel::isDisconnectingChanged);
}

void AppModel::endPendingDisconnect()
{
    m_disconnectRequestedAt.reset();
    update(m_isDisconnecting, false, &AppModel::isDisconnectingChanged);
}

void AppModel::disconnect()
{
    disconnectThen({});
}

void AppModel::markDisconnectRequested()
{
    beginPendingDisconnect();
}

void AppModel::disconnectThen(std::function<void(bool stopped)> done)
{
    if (m_isDisconnecting) {
        if (done)
            done(false);
        return;
    }
    Log::client(QStringLiteral("UI disconnect tapped (state=") + rawValue(m_connectionState) + QStringLiteral(")"));
    // After a user disconnect the computer is not reconnected when it wakes.
    withdrawSleepIntent();
    beginPendingDisconnect();
    offMain(
        m_workQueue, [&services = m_services] { return services.disconnect(); },
        [this, done = std::move(done)](bool stopped) {
            endPendingDisconnect();
            if (stopped) {
                update(m_connectionState, ConnectionState::disconnected, &AppModel::connectionStateChanged);
                m_detailsRefreshes.advance();
                update(m_connectionData, ConnectionData {}, &AppModel::connectionDataChanged);
                update(m_sessionDuration, QStringLiteral("00:00:00"), &AppModel::sessionDurationChanged);
            } else {
                update(m_connectionState, ConnectionState::error, &AppModel::connectionStateChanged);
                update(m_connectionIssue,
                    std::optional(
                        QStringLiteral("The previous VPN session did not finish disconnecting. Try Force Disconnect "
                                       "before reconnecting.")),
                    &AppModel::connectionIssueChanged);
            }
            if (done)
                done(stopped);
        });
}

void AppModel::dismissConnectionIssue()
{
    update(m_connectionIssueSettingsURL, std::optional<QString> {}, &AppModel::connectionIssueSettingsURLChanged);
    update(m_connectionIssue, std::optional<QString> {}, &AppModel::connectionIssueChanged);
    if (m_latestNotification && m_latestNotification->severity == Severity::error)
        update(m_latestNotification, std::optional<NotificationRecord> {}, &AppModel::latestNotificationChanged);
}

void AppModel::openTunnelServiceSettings()
{
    m_tunnelServiceRequested = true;
    setRoute(AppRoute::app(AppPage::settings));
}

bool AppModel::takeTunnelServiceRequest()
{
    return std::exchange(m_tunnelServiceRequested, false);
}

QStringList AppModel::connectionLogLines() const
{
    const QString path = VPNSessionStore::shared().current().logPath;
    if (path.isEmpty())
        return {};
    return Files::lastLines(path, logLinesShown);
}

// Notifications and consent answers.

void AppModel::deleteNotification(const NotificationRecord& record)
{
    if (!NotificationStore::shared().deleteRecord(record.id))
        return;
    QList<NotificationRecord> kept = m_notifications;
    kept.removeIf([&](const NotificationRecord& listed) { return listed.id == record.id; });
    update(m_notifications, kept, &AppModel::notificationsChanged);
    if (m_latestNotification && m_latestNotification->id == record.id)
        update(m_latestNotification, std::optional<NotificationRecord> {}, &AppModel::latestNotificationChanged);
}

void AppModel::clearNotifications()
{
    NotificationStore::shared().clear();
    update(m_notifications, QList<NotificationRecord> {}, &AppModel::notificationsChanged);
    update(m_unreadNotifications, qint64 { 0 }, &AppModel::unreadNotificationsChanged);
    update(m_latestNotification, std::optional<NotificationRecord> {}, &AppModel::latestNotificationChanged);
}

std::optional<NotificationRecord> AppModel::latestNetworkNotification() const
{
    if (!m_latestNotification)
        return std::nullopt;
    const bool bannerUp = (m_connectionState == ConnectionState::error || m_connectionState == ConnectionState::invalid)
        && m_connectionIssue;
    if (bannerUp
        && (m_latestNotification->severity == Severity::error
            || sameUserMessage(*m_connectionIssue, m_latestNotification->message)))
        return std::nullopt;
    return m_latestNotification;
}

bool AppModel::sameUserMessage(const QString& left, const QString& right)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const auto normalized
        = [](const QString& text) { return text.trimmed().replace(space, QStringLiteral(" ")).toLower(); };
    return normalized(left) == normalized(right);
}

} // namespace zarvo
