#include "ZarvoClient/Core/NotificationStore.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OffMain.h"
#include "ZarvoPlatform/SystemBanners.h"

#include <QFile>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace zarvo {

namespace {

const QString bannerTitle = QStringLiteral("Zarvo Client");

QString stamp(const QDateTime& when)
{
    // Qt writes the numeric fields with ASCII digits whatever the locale.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString titleAndBody(const QString& title, const QString& body)
{
    return title + QStringLiteral(" — ") + body;
}

// Hands `take` each line of the file from the last to the first, without its line feed, until it returns
// false. A line longer than `maxLineBytes` (its line feed counted) is skipped whole; a read error ends the walk.
void forEachLineBackward(QFile& file, qint64 maxLineBytes, const std::function<bool(QByteArrayView)>& take)
{
    constexpr qint64 blockBytes = 64 * 1024;
    // The part of the line being assembled that lies after the block in hand.
    QByteArray tail;
    bool tailTooLong = false;
    const auto finishLine = [&](QByteArrayView start) {
        const bool tooLong = tailTooLong || start.size() + tail.size() + 1 > maxLineBytes;
        bool goOn = true;
        if (!tooLong)
            goOn = take(tail.isEmpty() ? start : QByteArrayView(tail.prepend(start.data(), start.size())));
        tail.clear();
        tailTooLong = false;
        return goOn;
    };
    QByteArray block;
    qint64 position = file.size();
    while (position > 0) {
        const qint64 start = std::max<qint64>(0, position - blockBytes);
        block.resize(position - start);
        if (!file.seek(start) || file.read(block.data(), block.size()) != block.size())
            return;
        position = start;
        qsizetype end = block.size();
        for (qsizetype feed = block.lastIndexOf('\n', end - 1); feed >= 0; feed = block.lastIndexOf('\n', end - 1)) {
            if (!finishLine(QByteArrayView(block).sliced(feed + 1, end - feed - 1)))
                return;
            end = feed;
            if (end == 0)
                break;
        }
        if (tailTooLong)
            continue;
        if (end + tail.size() + 1 > maxLineBytes) {
            tail.clear();
            tailTooLong = true;
        } else {
            tail.prepend(block.constData(), end);
        }
    }
    finishLine({});
}

} // namespace

const QStringList NotificationStore::noNewCertPatterns { QStringLiteral("no new certificate"),
    QStringLiteral("there is no new certificate") };

NotificationStore& NotificationStore::shared()
{
    // Never destroyed: banners may still be answered while static objects are torn down at exit.
    static auto* store = new NotificationStore;
    return *store;
}

NotificationStore::NotificationStore()
    : m_banners(SystemBanners::create())
{
}

bool NotificationStore::shouldSkip(const QString& message)
{
    const QString text = message.trimmed().toLower();
    return std::ranges::any_of(noNewCertPatterns, [&text](const QString& phrase) { return text.contains(phrase); });
}

bool NotificationStore::notify(
    Severity severity, const QString& message, bool raiseBanner, const UserInfo& bannerUserInfo)
{
    if (shouldSkip(message))
        return false;
    recordAndPublish(severity, message);
    if (raiseBanner)
        postSystemBanner(
            bannerTitle, message, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), bannerUserInfo);
    return true;
}

void NotificationStore::recordAndPublish(Severity severity, const QString& message)
{
    NotificationRecord record;
    {
        std::lock_guard lock(m_lock);
        record = NotificationRecord { lastIDLocked() + 1, severity, message, stamp(Clock::now()) };
        appendLocked(record);
    }
    EventBus::shared().publish(AppEvents::notification { record });
}

QList<NotificationRecord> NotificationStore::all(std::optional<qsizetype> limit, qsizetype offset)
{
    offset = std::max<qsizetype>(offset, 0);
    const std::optional<qsizetype> count
        = limit ? std::optional(offset + std::max<qsizetype>(*limit, 0)) : std::optional<qsizetype>();
    QList<NotificationRecord> records;
    {
        std::lock_guard lock(m_lock);
        records = readNewestLocked(count);
    }
    records.remove(0, std::min(offset, records.size()));
    return records;
}

bool NotificationStore::deleteRecord(qint64 id)
{
    std::lock_guard lock(m_lock);
    return deleteLocked({ id });
}

bool NotificationStore::deleteLocked(const QSet<qint64>& ids)
{
    QList<NotificationRecord> records = readNewestLocked();
    std::ranges::reverse(records);
    QList<NotificationRecord> kept;
    std::ranges::copy_if(
        records, std::back_inserter(kept), [&ids](const auto& record) { return !ids.contains(record.id); });
    rewriteLocked(kept);
    return kept.size() < records.size();
}

void NotificationStore::clear()
{
    std::lock_guard lock(m_lock);
    m_pendingDeletes.clear();
    rewriteLocked({});
}

void NotificationStore::readNewestLater(
    qsizetype limit, QObject* receiver, std::function<void(const QList<NotificationRecord>&)> done)
{
    offMain(
        receiver, m_fileWork, [this, limit] { return all(limit); },
        [done = std::move(done)](const QList<NotificationRecord>& records) { done(records); });
}

void NotificationStore::deleteRecordLater(qint64 id)
{
    {
        std::lock_guard lock(m_lock);
        m_pendingDeletes.insert(id);
    }
    m_fileWork.async([this] {
        std::lock_guard lock(m_lock);
        // An earlier job took this one's id along; a whole rewrite for each of a burst of deletes would
        // cost as many passes over the log.
        if (!m_pendingDeletes.isEmpty())
            deleteLocked(std::exchange(m_pendingDeletes, {}));
    });
}

void NotificationStore::clearLater()
{
    m_fileWork.async([this] { clear(); });
}

void NotificationStore::waitForFileWork()
{
    m_fileWork.drain();
}

std::optional<NotificationStore::LogFileIdentity> NotificationStore::logIdentity()
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(AppPaths::notificationsFile()).constData(), &status) != 0)
        return std::nullopt;
    return LogFileIdentity { quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
        qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
}

qint64 NotificationStore::lastIDLocked()
{
    const std::optional<LogFileIdentity> identity = logIdentity();
    if (!identity)
        return 0;
    if (m_lastID && m_lastID->identity == *identity)
        return m_lastID->id;
    // Every id is appended one above the highest and a rewrite keeps the order, so the last record holds the
    // highest: only the end of the log is read, however long it is.
    const QList<NotificationRecord> newest = readNewestLocked(1);
    const qint64 last = newest.isEmpty() ? 0 : newest.front().id;
    m_lastID = KnownLastID { *identity, last };
    return last;
}

void NotificationStore::appendLocked(const NotificationRecord& record)
{
    const QString path = AppPaths::notificationsFile();
    QString text = QString::fromUtf8(record.toJsonLine());
    // A last line without its line feed (an interrupted write, an edit by hand) would otherwise swallow
    // the new record and be lost with it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n")
        text.prepend(u'\n');
    file.close();
    Files::appendLine(text, path);
    // Ids only grow by appending, so the new record holds the highest.
    if (const std::optional<LogFileIdentity> identity = logIdentity())
        m_lastID = KnownLastID { *identity, record.id };
}

QList<NotificationRecord> NotificationStore::readNewestLocked(std::optional<qsizetype> count) const
{
    QList<NotificationRecord> records;
    if (count && *count <= 0)
        return records;
    QFile file(AppPaths::notificationsFile());
    if (!file.open(QIODevice::ReadOnly))
        return records;
    forEachLineBackward(file, maxLineBytes, [&records, count](QByteArrayView line) {
        // The JSON reader skips white space around the object, and a blank line is no record.
        if (auto record = NotificationRecord::fromJson(line))
            records.append(std::move(*record));
        return !count || records.size() < *count;
    });
    return records;
}

void NotificationStore::rewriteLocked(const QList<NotificationRecord>& records)
{
    QByteArray text;
    for (const NotificationRecord& record : records)
        text += record.toJsonLine() + '\n';
    Files::writeText(QString::fromUtf8(text), AppPaths::notificationsFile());
    m_lastID.reset();
}

void NotificationStore::postSystemBanner(
    const QString& title, const QString& body, const QString& identifier, const UserInfo& userInfo)
{
    if (Preferences::systemBanners())
        post(BannerRequest { title, body, identifier, userInfo }, {});
}

void NotificationStore::postSystemBanner(const QString& title, const QString& body, const QString& identifier,
    const UserInfo& userInfo, std::function<void(std::expected<void, BannerError>)> done)
{
    m_fileWork.async([this, request = BannerRequest { title, body, identifier, userInfo }, done = std::move(done)] {
        if (Preferences::systemBanners()) {
            post(request, done);
            return;
        }
        if (done)
            runOnMainThread([done] { done(std::unexpected(BannerError { BannerError::Code::switchedOff, {} })); });
    });
}

void NotificationStore::post(BannerRequest request, std::function<void(std::expected<void, BannerError>)> done)
{
    const QString title = request.title;
    const QString body = request.body;
    m_banners->post(std::move(request), [title, body, done = std::move(done)](const SystemBanners::PostResult& result) {
        if (!result) {
            if (result.error().code == BannerError::Code::rejected)
                Log::error(QStringLiteral("Could not post a notification banner: ") + result.error().description());
            else
                Log::client(QStringLiteral("banner suppressed (notifications denied): ") + titleAndBody(title, body));
        }
        if (done)
            done(result);
    });
}

void NotificationStore::withdrawSystemBanner(const QString& identifier)
{
    m_banners->withdraw(identifier);
}

void NotificationStore::setBannerResponseHandler(BannerResponseHandler handler)
{
    m_banners->setResponseHandler([handler = std::move(handler)](const BannerResponse& response) {
        if (handler)
            handler(response.identifier, response.userInfo);
    });
}

void NotificationStore::requestBannerAuthorization()
{
    if (!Preferences::systemBanners())
        return;
    // The service may take its time to answer: ask off the caller's thread.
    m_authorizationQueue.async([this] {
        const auto authorized = m_banners->authorization();
        if (authorized)
            return;
        Log::error(QStringLiteral("Notification authorization failed: ") + authorized.error().description());
        recordAndPublish(Severity::warning,
            QStringLiteral("The desktop is not showing Zarvo Client's notifications, so incoming file transfers "
                           "cannot raise a banner. Turn them on in your desktop's notification settings."));
    });
}

void NotificationStore::logAuthorizationState()
{
    m_authorizationQueue.async([this] {
        const bool authorized = m_banners->authorization().has_value();
        const QString status
            = authorized ? QStringLiteral("authorized") : QStringLiteral("DENIED — macOS will show no banners");
        Log::client(QStringLiteral("Notification authorisation: ") + status + QStringLiteral("; alerts=")
            + (authorized ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", banners preference=")
            + (Preferences::systemBanners() ? QStringLiteral("true") : QStringLiteral("false")));
    });
}

void NotificationStore::waitForAuthorizationQueries()
{
    m_authorizationQueue.drain();
}

} // namespace zarvo
