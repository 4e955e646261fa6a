/*
 * Stands in for the real notifier by appending each call to lists in memory, so a test can run a
 * subsystem and then check what was posted, raised or withdrawn. One mutex guards the three lists.
 * Readers return copies taken under it, so a test can walk a result while other threads go on
 * posting.
 */
#pragma once

#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/Core/Notifier.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <mutex>

namespace zarvo {

// Keeps what a subsystem told the person, in memory, for one test; callable from any thread.
class RecordingNotifier final : public Notifier
{
public:
    struct Banner
    {
        QString title;
        QString body;
        QString identifier;
        UserInfo userInfo;
    };

    bool notify(Severity severity, const QString& message, bool raiseBanner = false,
        const UserInfo& bannerUserInfo = {}) override
    {
        std::lock_guard guard(m_lock);
        // The size is read under the same lock as the append, so records are numbered 1, 2, 3...
        // in order of arrival, without gaps or repeats.
        m_records.append({ m_records.size() + 1, severity, message, {} });
        if (raiseBanner)
            m_banners.append({ QStringLiteral("Zarvo Client"), message, {}, bannerUserInfo });
        return true;
    }
    void postSystemBanner(
        const QString& title, const QString& body, const QString& identifier, const UserInfo& userInfo) override
    {
        std::lock_guard guard(m_lock);
        m_banners.append({ title, body, identifier, userInfo });
    }
    void withdrawSystemBanner(const QString& identifier) override
    {
        std::lock_guard guard(m_lock);
        m_withdrawn.append(identifier);
    }

    // Newest first, as the notification store lists them.
    QList<NotificationRecord> all() const
    {
        std::lock_guard guard(m_lock);
        QList<NotificationRecord> records = m_records;
        std::ranges::reverse(records);
        return records;
    }
    // The newest message, empty when there is none.
    QString lastMessage() const { return all().value(0).message; }
    QList<Banner> banners() const
    {
        std::lock_guard guard(m_lock);
        return m_banners;
    }
    QStringList withdrawn() const
    {
        std::lock_guard guard(m_lock);
        return m_withdrawn;
    }

private:
    // Mutable so that the const readers can lock it. It is not recursive: lastMessage() must leave
    // the locking to all(), or it would deadlock.
    mutable std::mutex m_lock;
    QList<NotificationRecord> m_records;
    QList<Banner> m_banners;
    QStringList m_withdrawn;
};

} // namespace zarvo
