#include "ZarvoClient/Core/NotificationStore.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/SystemBanners.h"

#include <QFile>
#include <QUuid>

#include <algorithm>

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
    QList<NotificationRecord> records;
    {
        std::lock_guard lock(m_lock);
        records = readAllLocked();
    }
    std::ranges::reverse(records);
    if (offset > 0)
        records.remove(0, std::min(offset, records.size()));
    if (limit && *limit < records.size())
        records.resize(std::max<qsizetype>(*limit, 0));
    return records;
}

bool NotificationStore::deleteRecord(qint64 id)
{
    std::lock_guard lock(m_lock);
    const QList<NotificationRecord> records = readAllLocked();
    QList<NotificationRecord> kept;
    std::ranges::copy_if(records, std::back_inserter(kept), [id](const auto& record) { return record.id != id; });
    rewriteLocked(kept);
    return kept.size() < records.size();
}

void NotificationStore::clear()
{
    std::lock_guard lock(m_lock);
    rewriteLocked({});
}

qint64 NotificationStore::lastIDLocked() const
{
    qint64 last = 0;
    for (const NotificationRecord& record : readAllLocked())
        last = std::max(last, record.id);
    return last;
}

void NotificationStore::appendLocked(const NotificationRecord& record) const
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
}

QList<NotificationRecord> NotificationStore::readAllLocked() const
{
    QList<NotificationRecord> records;
    QFile file(AppPaths::notificationsFile());
    if (!file.open(QIODevice::ReadOnly))
        return records;
    // One buffer for every line: a line read into a buffer of its own costs a fresh mapping of the longest
    // record's size, and every notice reads every line.
    QByteArray buffer(maxLineBytes + 2, Qt::Uninitialized);
    const auto readLine = [&file, &buffer] {
        const qint64 length = file.readLine(buffer.data(), buffer.size());
        return QByteArrayView(buffer.constData(), std::max<qint64>(length, 0));
    };
    while (!file.atEnd()) {
        QByteArrayView line = readLine();
        if (line.isEmpty())
            break; // a read error
        if (line.size() > maxLineBytes) {
            // Too long to be a record: skip the rest of it.
            while (!line.endsWith('\n') && !file.atEnd())
                line = readLine();
            continue;
        }
        // The JSON reader skips white space around the object, and a blank line is no record.
        if (auto record = NotificationRecord::fromJson(line))
            records.append(std::move(*record));
    }
    return records;
}

void NotificationStore::rewriteLocked(const QList<NotificationRecord>& records) const
{
    QByteArray text;
    for (const NotificationRecord& record : records)
        text += record.toJsonLine() + '\n';
    Files::writeText(QString::fromUtf8(text), AppPaths::notificationsFile());
}

void NotificationStore::postSystemBanner(
    const QString& title, const QString& body, const QString& identifier, const UserInfo& userInfo)
{
    postSystemBanner(title, body, identifier, userInfo, {});
}

void NotificationStore::postSystemBanner(const QString& title, const QString& body, const QString& identifier,
    const UserInfo& userInfo, std::function<void(std::expected<void, BannerError>)> done)
{
    if (!Preferences::systemBanners()) {
        if (done)
            done(std::unexpected(BannerError { BannerError::Code::switchedOff, {} }));
        return;
    }
    m_banners->post(BannerRequest { title, body, identifier, userInfo },
        [title, body, done = std::move(done)](const SystemBanners::PostResult& result) {
            if (!result) {
                if (result.error().code == BannerError::Code::rejected)
                    Log::error(QStringLiteral("Could not post a notification banner: ") + result.error().description());
                else
                    Log::client(
                        QStringLiteral("banner suppressed (notifications denied): ") + titleAndBody(title, body));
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
