#include "ZarvoClient/Security/Protection/FolderWatcher.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <filesystem>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

namespace {

constexpr std::uint32_t watchMask
    = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DONT_FOLLOW;

struct NameEvent
{
    std::uint32_t mask;
    QString name;
    std::uint32_t cookie = 0; // pairs a move's two halves
};

double secondsNow()
{
    return static_cast<double>(Clock::nowMs()) / 1000.0;
}

// The entry names of a folder; none when it cannot be listed.
std::optional<QSet<QString>> listNames(const QString& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(QFile::encodeName(folder).toStdString(), error);
    if (error)
        return std::nullopt;
    QSet<QString> names;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return std::nullopt;
        names.insert(QFile::decodeName(entries->path().filename().c_str()));
    }
    if (error)
        return std::nullopt;
    return names;
}

// Whether the entry at `path` is there and belongs to `user`.
bool ownedBy(const QString& path, uid_t user)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid == user;
}

QSet<QString> ownedNames(const QString& folder, const QSet<QString>& names, uid_t user)
{
    QSet<QString> owned;
    for (const QString& name : names) {
        if (ownedBy(folder + QLatin1Char('/') + name, user))
            owned.insert(name);
    }
    return owned;
}

bool isRegularFile(const QString& path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// What one run of watching owns. Everything but the descriptors is used on the events queue only.
struct FolderWatcher::Session
{
    int inotify = -1;
    uid_t user = ::getuid();
    EndpointSecurity* engine = nullptr;
    SerialQueue* events = nullptr;
    QString program; // resolved once, off the events queue
    QHash<int, WatchedFolder> folders; // by watch descriptor; fixed once reading starts
    QHash<QString, QSet<QString>> snapshots;
    QHash<QString, QSet<QString>> beingWritten; // created, not yet closed after writing

    // What ransomware does to the user's files, as opposed to what every program does to its temporary files:
    // the file renamed (moved away and in again under another name), or another file written and then the
    // original removed. Removals of files younger than the window in a temporary folder never count, nor do
    // other users' files in a shared folder. Each table but the owners keeps only the window's last seconds.
    struct MovedAway
    {
        double at = 0;
        bool counts = false;
    };
    QHash<std::uint32_t, MovedAway> movedAway; // by cookie, until the move's other half arrives
    QHash<QString, double> born; // path -> when it appeared while watching
    QHash<QString, QHash<QString, double>> written; // folder -> name -> when it was last closed after writing
    // folder -> the names there that belong to the user: known before a removal, when the owner can no longer
    // be asked, from the listing at the start and the owner checked as each name appears or is written.
    QHash<QString, QSet<QString>> usersNames;

    ~Session()
    {
        if (inotify >= 0)
            ::close(inotify);
    }

    void changed(const WatchedFolder& folder, const QList<NameEvent>& happened)
    {
        if (const qsizetype replaced = replacements(folder, happened); replaced > 0)
            engine->recordRenames(replaced);
        QSet<QString>& writing = beingWritten[folder.path];
        for (const NameEvent& event : happened) {
            if ((event.mask & IN_CREATE) && !(event.mask & IN_ISDIR))
                writing.insert(event.name);
            else
                writing.remove(event.name);
        }
        const std::optional<QSet<QString>> current = listNames(folder.path);
        // A listing that fails says nothing about the folder's entries: no removals are counted from it.
        if (!current)
            return;
        if (happened.isEmpty())
            usersNames.insert(folder.path, ownedNames(folder.path, *current, user));
        const QSet<QString> previous = snapshots.value(folder.path, *current);
        QSet<QString> complete = *current;
        for (auto name = writing.begin(); name != writing.end();) {
            if (!current->contains(*name)) {
                name = writing.erase(name);
            } else if (!isRegularFile(folder.path + QLatin1Char('/') + *name)) {
                name = writing.erase(name); // a link or a special file is complete once it exists
            } else {
                if (!previous.contains(*name))
                    complete.remove(*name);
                ++name;
            }
        }
        // The listing is newer than these events: a name created since then has its own events still to come
        // and waits for them, or it would be judged before it is written. A relisting after lost events (none
        // given) takes every new name.
        if (!happened.isEmpty()) {
            QSet<QString> named;
            for (const NameEvent& event : happened)
                named.insert(event.name);
            for (const QString& name : *current - previous) {
                if (!named.contains(name))
                    complete.remove(name);
            }
        }
        snapshots.insert(folder.path, complete);

        for (const QString& name : complete - previous)
            arrived(folder, folder.path + QLatin1Char('/') + name);
    }

    qsizetype replacements(const WatchedFolder& folder, const QList<NameEvent>& happened)
    {
        const double at = secondsNow();
        const double windowStart = at - EndpointSecurity::renameWindowSeconds;
        born.removeIf([&](const auto& entry) { return entry.value() < windowStart; });
        movedAway.removeIf([&](const auto& entry) { return entry.value().at < windowStart; });
        QHash<QString, double>& writes = written[folder.path];
        writes.removeIf([&](const auto& entry) { return entry.value() < windowStart; });

        QSet<QString>& users = usersNames[folder.path];
        const auto young = [&](const QString& path) { return folder.temporary && born.contains(path); };
        // Asks the owner of a name that is there; false when it is another's or gone already.
        const auto checkOwner = [&](const NameEvent& event, const QString& path) {
            const bool usersFile = ownedBy(path, user);
            if (usersFile)
                users.insert(event.name);
            else
                users.remove(event.name);
            return usersFile;
        };
        qsizetype count = 0;
        for (const NameEvent& event : happened) {
            if (event.mask & IN_ISDIR)
                continue;
            const QString path = folder.path + QLatin1Char('/') + event.name;
            if (event.mask & IN_MOVED_FROM) {
                const bool usersFile = users.remove(event.name);
                movedAway.insert(event.cookie, { at, usersFile && !young(path) });
                born.remove(path);
            } else if (event.mask & IN_MOVED_TO) {
                if (movedAway.take(event.cookie).counts)
                    ++count;
                born.insert(path, at);
                checkOwner(event, path);
            } else if (event.mask & IN_CREATE) {
                born.insert(path, at);
                checkOwner(event, path);
            } else if (event.mask & IN_CLOSE_WRITE) {
                if (checkOwner(event, path))
                    writes.insert(event.name, at);
            } else if (event.mask & IN_DELETE) {
                writes.remove(event.name);
                const bool usersFile = users.remove(event.name);
                if (usersFile && !young(path) && !writes.isEmpty())
                    ++count;
                born.remove(path);
            }
        }
        return count;
    }

    void arrived(const WatchedFolder& folder, const QString& path)
    {
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            return;
        if (folder.persistence && !WatchedFolders::isOwnLaunchItem(folder, path, program)) {
            engine->reportPersistence(path);
            return;
        }
        for (const SecurityFinding& finding : engine->scanFile(path))
            engine->record(finding, true);
    }

    void relistAll()
    {
        for (const WatchedFolder& folder : std::as_const(folders))
            changed(folder, {});
    }
};

FolderWatcher::FolderWatcher(QList<WatchedFolder> folders)
    : m_folders(std::move(folders))
{
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

QStringList FolderWatcher::start(EndpointSecurity& engine, SerialQueue& events, bool userFolders)
{
    std::lock_guard control(m_control);
    if (m_session)
        return {};
    auto session = std::make_shared<Session>();
    session->engine = &engine;
    session->events = &events;
    session->program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    session->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

    QStringList refused;
    for (const WatchedFolder& folder : m_folders) {
        if ((folder.userFolder && !userFolders) || folder.path.isEmpty() || !QFileInfo::exists(folder.path))
            continue;
        const int watch = session->inotify < 0
            ? -1
            : ::inotify_add_watch(session->inotify, QFile::encodeName(folder.path).constData(), watchMask);
        if (watch < 0)
            refused << folder.path; // no access, or the user's watch limit is reached
        else
            session->folders.insert(watch, folder);
    }
    events.sync([&session] {
        for (const WatchedFolder& folder : std::as_const(session->folders)) {
            const QSet<QString> names = listNames(folder.path).value_or(QSet<QString>());
            session->snapshots.insert(folder.path, names);
            session->usersNames.insert(folder.path, ownedNames(folder.path, names, session->user));
        }
    });

    if (refused.isEmpty()) {
        Log::security().info(QStringLiteral("Real-time protection started over %1 directories (detection-only)")
                                 .arg(session->folders.size()));
    } else {
        Log::security().error(QStringLiteral("Real-time protection started over %1 directories but CANNOT see %2: "
                                             "%3 — access was refused, so nothing arriving there will be detected")
                                  .arg(session->folders.size())
                                  .arg(refused.size())
                                  .arg(refused.join(QStringLiteral(", "))));
    }
    m_session = session;
    if (session->inotify >= 0) {
        m_reader = std::make_unique<PollLoop>();
        m_reader->watch(session->inotify, POLLIN, [session](short) {
            read(session);
            return true;
        });
        if (!m_reader->start(QStringLiteral("folder watcher")))
            m_reader.reset();
    }
    return refused;
}

void FolderWatcher::stop()
{
    std::lock_guard control(m_control);
    if (!m_session)
        return;
    m_reader.reset();
    // Events already handed over still reach the engine; none after this.
    m_session->events->drain();
    m_session.reset();
}

// On the reader's loop: hands what inotify reported to the events queue.
void FolderWatcher::read(const std::shared_ptr<Session>& session)
{
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t length = ::read(session->inotify, buffer, sizeof buffer);
    if (length <= 0)
        return;

    // Runs of one folder's events keep their order, and so do the runs.
    int runFolder = -1;
    QList<NameEvent> run;
    const auto handOver = [&] {
        if (!run.isEmpty()) {
            session->events->async(
                [session, folder = session->folders.value(runFolder), run] { session->changed(folder, run); });
        }
        run.clear();
    };
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
            handOver();
            session->events->async([session] { session->relistAll(); });
            continue;
        }
        if (!session->folders.contains(event->wd) || (event->mask & IN_IGNORED))
            continue;
        if (event->wd != runFolder)
            handOver();
        runFolder = event->wd;
        run.append({ event->mask, event->len > 0 ? QFile::decodeName(event->name) : QString(), event->cookie });
    }
    handOver();
}

} // namespace zarvo
