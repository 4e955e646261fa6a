#include "ZarvoClient/UI/Features/Notifications/NotificationsViewModel.h"

#include "ZarvoClient/Core/NotificationStore.h"

namespace zarvo {

NotificationsViewModel::NotificationsViewModel(QObject* parent)
    : QObject(parent)
{
}

void NotificationsViewModel::setUnreadNotifications(qint64 value)
{
    update(m_unreadNotifications, value, &NotificationsViewModel::unreadNotificationsChanged);
}

void NotificationsViewModel::setLatestNotification(const std::optional<NotificationRecord>& value)
{
    update(m_latestNotification, value, &NotificationsViewModel::latestNotificationChanged);
}

void NotificationsViewModel::setNotifications(const QList<NotificationRecord>& value)
{
    m_list.setRows(value);
    update(m_notifications, value, &NotificationsViewModel::notificationsChanged);
}

void NotificationsViewModel::load(std::function<void()> loaded)
{
    NotificationStore::shared().readNewestLater(
        loadedNotifications, this, [this, loaded = std::move(loaded)](const QList<NotificationRecord>& newest) {
            setNotifications(newest);
            if (loaded)
                loaded();
        });
}

void NotificationsViewModel::deleteNotification(const NotificationRecord& record)
{
    NotificationStore::shared().deleteRecordLater(record.id);
    QList<NotificationRecord> kept = m_notifications;
    kept.removeIf([&](const NotificationRecord& listed) { return listed.id == record.id; });
    setNotifications(kept);
    if (m_latestNotification && m_latestNotification->id == record.id)
        setLatestNotification(std::nullopt);
}

void NotificationsViewModel::clearNotifications()
{
    NotificationStore::shared().clearLater();
    setNotifications({});
    setUnreadNotifications(0);
    setLatestNotification(std::nullopt);
}

void NotificationsViewModel::dismissLatestError()
{
    if (m_latestNotification && m_latestNotification->severity == Severity::error)
        setLatestNotification(std::nullopt);
}

void NotificationsViewModel::apply(const AppEvents::notification& event)
{
    setLatestNotification(event.record);
    setUnreadNotifications(m_unreadNotifications + 1);
    if (event.record.id >= 1) {
        m_notifications.prepend(event.record);
        m_list.setRows(m_notifications);
        emit notificationsChanged();
    }
}

} // namespace zarvo
