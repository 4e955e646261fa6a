#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Model/AppModel.h"

#include <QRegularExpression>

namespace zarvo {

void AppModel::openTunnelServiceSettings()
{
    m_tunnelServiceRequested = true;
    setRoute(AppRoute::app(AppPage::settings));
}

bool AppModel::takeTunnelServiceRequest()
{
    return std::exchange(m_tunnelServiceRequested, false);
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
    const ConnectionState state = m_connection.connectionState();
    const std::optional<QString>& issue = m_connection.connectionIssue();
    const bool bannerUp = (state == ConnectionState::error || state == ConnectionState::invalid) && issue;
    if (bannerUp
        && (m_latestNotification->notificationType.compare(u"error", Qt::CaseInsensitive) == 0
            || sameUserMessage(*issue, m_latestNotification->message)))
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

void AppModel::respondToConsent(bool accepted)
{
    if (!m_pendingConsent)
        return;
    m_services.respondToRemoteDesktopConsent(m_pendingConsent->id, accepted);
    update(m_pendingConsent, std::optional<RDPConsentRequest> {}, &AppModel::pendingConsentChanged);
}

void AppModel::respondToTransferConsent(bool accepted, const std::optional<QString>& folder)
{
    const auto request = m_pendingTransferConsent;
    if (!request)
        return;
    update(m_pendingTransferConsent, std::optional<TransferConsentPrompt> {}, &AppModel::pendingTransferConsentChanged);
    // The transfer side joins the offered name, which it has already checked to be a plain name, to the folder.
    m_services.respondToTransferConsent(request->id, accepted,
        accepted ? std::optional(folder.value_or(Preferences::transferSaveFolder())) : std::nullopt);
}

} // namespace zarvo
