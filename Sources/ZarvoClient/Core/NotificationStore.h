#pragma once

#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoPlatform/BannerError.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

class SystemBanners;
struct BannerRequest;

// Everything the user must be told: numbered, appended to the notification log, published on the event bus
// and, when asked, shown as a desktop banner titled "Zarvo Client". Holds no records in memory, only the last
// id given out, with the identity of the log it was read from: a notice costs the same however long the log
// (nothing trims it), and of a log changed by anyone else only the last record is read again. Callable from
// any thread.
class NotificationStore final : public Notifier
{
public:
    // identifier and user info of the banner the user clicked; called on the GUI thread.
    using BannerResponseHandler = std::function<void(const QString& identifier, const UserInfo& userInfo)>;

    static NotificationStore& shared();

    // Messages containing one of these (trimmed, case-insensitive) are dropped without a trace.
    static const QStringList noNewCertPatterns;
    // A log line longer than this is not a record.
    static constexpr qint64 maxLineBytes = 1 << 20;

    // Records and publishes the message; false only when the skip rule dropped it.
    bool notify(Severity severity, const QString& message, bool raiseBanner = false,
        const UserInfo& bannerUserInfo = {}) override;
    // Newest first, after skipping `offset`, at most `limit` (all when absent). With a limit, only the end of
    // the log that holds those records is read.
    QList<NotificationRecord> all(std::optional<qsizetype> limit = std::nullopt, qsizetype offset = 0);
    // True when a record with that id existed. Rewrites the log, dropping lines that are not records.
    bool deleteRecord(qint64 id);
    // Empties the log; a failed write is not reported.
    void clear();

    // The store's file work for the window, on the store's own queue, in the order asked. `done` gets the newest
    // records, as all(limit) gives them, on the GUI thread unless `receiver` is gone by then.
    void readNewestLater(
        qsizetype limit, QObject* receiver, std::function<void(const QList<NotificationRecord>&)> done);
    // Returns at once. Deletes asked for before the queue reaches them go in one rewrite.
    void deleteRecordLater(qint64 id);
    void clearLater();
    // Returns once the reads and writes asked for so far are done (tests, the end of the program).
    void waitForFileWork();

    // Failures only reach the logs. Nothing is shown with the user's banner setting off, which is read on the
    // caller's thread.
    void postSystemBanner(
        const QString& title, const QString& body, const QString& identifier, const UserInfo& userInfo) override;
    // The same, for the GUI thread: the setting is read on the store's queue. `done` is told on the GUI thread
    // whether a banner was shown or why not (the user's setting off included).
    void postSystemBanner(const QString& title, const QString& body, const QString& identifier,
        const UserInfo& userInfo, std::function<void(std::expected<void, BannerError>)> done);
    void withdrawSystemBanner(const QString& identifier) override;
    void setBannerResponseHandler(BannerResponseHandler handler);

    // Both ask the notification service in the background and answer through the logs (and, when
    // banners cannot be shown, a warning notification).
    void requestBannerAuthorization();
    void logAuthorizationState();
    // Returns once the authorisation questions asked so far are answered and acted on (shutdown, tests).
    void waitForAuthorizationQueries();

private:
    NotificationStore();

    static bool shouldSkip(const QString& message);
    // Everything of notify() but the skip rule and the banner.
    void recordAndPublish(Severity severity, const QString& message);
    qint64 lastIDLocked();
    void appendLocked(const NotificationRecord& record);
    // Newest first, at most `count` valid records (all when absent).
    QList<NotificationRecord> readNewestLocked(std::optional<qsizetype> count = std::nullopt) const;
    void rewriteLocked(const QList<NotificationRecord>& records);
    // Shows the banner, the user's setting aside; `done`, if any, gets the outcome on the GUI thread.
    void post(BannerRequest request, std::function<void(std::expected<void, BannerError>)> done);
    // Drops every record whose id is in `ids`; true when one was there.
    bool deleteLocked(const QSet<qint64>& ids);

    // Which log file the kept last id was read from or written to: device, inode, size and change time.
    struct LogFileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const LogFileIdentity&) const = default;
    };
    static std::optional<LogFileIdentity> logIdentity();

    std::mutex m_lock;
    // The highest id in the log as it was when `identity` was taken.
    struct KnownLastID
    {
        LogFileIdentity identity;
        qint64 id = 0;
    };
    std::optional<KnownLastID> m_lastID;
    // Ids whose deletion the queue has not reached yet; guarded by m_lock.
    QSet<qint64> m_pendingDeletes;
    // Declared before the queue: its jobs use them until it is gone.
    std::unique_ptr<SystemBanners> m_banners;
    SerialQueue m_authorizationQueue { "NotificationStore.authorization" };
    SerialQueue m_fileWork { "NotificationStore.files" };
};

} // namespace zarvo
