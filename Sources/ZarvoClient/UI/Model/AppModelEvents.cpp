#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/UI/Model/AppModel.h"

#include <QByteArray>

#include <algorithm>

namespace zarvo {

namespace {
const QString noSession = QStringLiteral("00:00:00");

ConnectionState stateFromStatusWord(const QString& status)
{
    const QString word = status.toUpper();
    if (word.startsWith(QLatin1String("ERROR")))
        return ConnectionState::error;
    return connectionStateFromRawValue(word).value_or(ConnectionState::disconnected);
}
} // namespace

void AppModel::handle(const AppEvent& event)
{
    m_protection.apply(event);
    std::visit([this](const auto& payload) { apply(payload); }, event);
    m_transfer.handle(event);
    m_assistant.handle(event);
    m_remoteDesktop.handle(event);
}

void AppModel::apply(const AppEvents::vpnStatus& event)
{
    const ConnectionState state = stateFromStatusWord(event.status);
    if (disconnectPending()) {
        if (state == ConnectionState::connecting || state == ConnectionState::connected)
            return;
        if (state == ConnectionState::disconnected)
            endPendingDisconnect();
    }
    update(m_connectionState, state, &AppModel::connectionStateChanged);
    if (state == ConnectionState::connected)
        QTimer::singleShot(m_timings.detailsAfterConnected, this, &AppModel::refreshConnectionData);
    if (state == ConnectionState::disconnected) {
        // A refresh still in flight would bring the old session back.
        m_detailsRefreshes.advance();
        update(m_connectionData, ConnectionData {}, &AppModel::connectionDataChanged);
        update(m_sessionDuration, noSession, &AppModel::sessionDurationChanged);
    }
}

void AppModel::apply(const AppEvents::vpnTraffic& event)
{
    appendTrafficSample(event.totalUpload, event.totalDownload, event.timestampMs);
}

void AppModel::appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs)
{
    // The first report after launch or re-adoption carries the session's whole total, not one second of it.
    const auto previous = m_lastTrafficTotals.value_or(std::pair { upload, download });
    m_lastTrafficTotals = std::pair { upload, download };
    const auto rate = [](qint64 difference) { return difference < 0 ? 0.0 : static_cast<double>(difference); };
    m_trafficSamples.append({ QUuid::createUuid(), timestampMs, rate(upload - previous.first),
        rate(download - previous.second), upload, download });
    if (m_trafficSamples.size() > trafficHistoryLimit)
        m_trafficSamples.remove(0, m_trafficSamples.size() - trafficHistoryLimit);
    emit trafficSamplesChanged();
}

void AppModel::apply(const AppEvents::notification& event)
{
    update(m_latestNotification, std::optional(event.record), &AppModel::latestNotificationChanged);
    update(m_unreadNotifications, m_unreadNotifications + 1, &AppModel::unreadNotificationsChanged);
    if (event.record.id >= 1) {
        m_notifications.prepend(event.record);
        emit notificationsChanged();
    }
}

void AppModel::apply(const AppEvents::accountRemovedByServer&)
{
    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
    update(m_mfaPromptProfile, std::optional<ProfileRecord> {}, &AppModel::mfaPromptProfileChanged);
    update(m_totpSetupImage, QImage {}, &AppModel::totpSetupImageChanged);
    update(m_connectionIssue, std::optional<QString> {}, &AppModel::connectionIssueChanged);
    loadStartupPayload();
    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
}

void AppModel::apply(const AppEvents::autoConnectWaiting& event)
{
    update(m_autoConnectWaiting, event.text, &AppModel::autoConnectWaitingChanged);
}

void AppModel::apply(const AppEvents::totpQR& event)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(event.base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    const QImage image = QImage::fromData(*decoded);
    if (image.isNull())
        return;
    update(m_totpSetupImage, image, &AppModel::totpSetupImageChanged);
    NotificationStore::shared().notify(Severity::warning,
        QStringLiteral("Two-factor authentication is now required. Scan the QR code to set up your authenticator."),
        true);
}

void AppModel::apply(const AppEvents::refreshAppVariables&)
{
    loadStartupPayload();
}

void AppModel::apply(const AppEvents::pageRefresh&)
{
    runStartup();
}

} // namespace zarvo
