#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationListModel.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace zarvo {

// The recorded notifications, how many came unread, and the newest one for a toast. Lives on the GUI thread;
// each change signal fires only when its value changed.
class NotificationsViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsViewModel)

    Q_PROPERTY(QList<NotificationRecord> notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(qint64 unreadNotifications READ unreadNotifications WRITE setUnreadNotifications NOTIFY
            unreadNotificationsChanged)
    Q_PROPERTY(std::optional<NotificationRecord> latestNotification READ latestNotification WRITE setLatestNotification
            NOTIFY latestNotificationChanged)

public:
    static constexpr qsizetype loadedNotifications = 100;

    explicit NotificationsViewModel(QObject* parent = nullptr);

    const QList<NotificationRecord>& notifications() const { return m_notifications; }
    qint64 unreadNotifications() const { return m_unreadNotifications; }
    const std::optional<NotificationRecord>& latestNotification() const { return m_latestNotification; }
    // The notifications as rows, kept in step with notifications.
    NotificationListModel& notificationList() { return m_list; }

    void setUnreadNotifications(qint64 value);
    // The views clear it once the user has seen it.
    void setLatestNotification(const std::optional<NotificationRecord>& value);

    // Reads the newest recorded notifications off the GUI thread; the list follows when they arrive, then
    // `loaded` runs.
    void load(std::function<void()> loaded = {});
    // The list changes at once; the log is written behind.
    void deleteNotification(const NotificationRecord& record);
    void clearNotifications();
    // The issue banner took the error's place.
    void dismissLatestError();

    void apply(const AppEvents::notification& event);

signals:
    void notificationsChanged();
    void unreadNotificationsChanged();
    void latestNotificationChanged();

private:
    template <typename T> void update(T& field, const T& value, void (NotificationsViewModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }
    void setNotifications(const QList<NotificationRecord>& value);

    QList<NotificationRecord> m_notifications;
    qint64 m_unreadNotifications = 0;
    std::optional<NotificationRecord> m_latestNotification;
    NotificationListModel m_list;
};

} // namespace zarvo
