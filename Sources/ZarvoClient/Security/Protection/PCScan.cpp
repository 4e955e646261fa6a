/*
 * Walks the folders of a scan mode, has several scanner jobs check the files it picks, and keeps
 * findings and run records in memory and in two JSON files. start() marks the status as running
 * and queues run(), where eachFile() fills a bounded feed on the walk queue, copies of one loop
 * empty it, and WalkOrder puts their findings back into walk order. Status, findings, runs and the
 * cancel flag are guarded by m_lock, which the methods ending in Locked expect to be held. It is
 * not recursive, so code holding it must not call cancelRequested().
 */
#include "ZarvoClient/Security/Protection/PCScan.h"

#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Security/Protection/ContentDigest.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/ScanFeed.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace zarvo {

namespace {

constexpr qint64 maxRecordBytes = 64 << 20;

// Compared with the whole name, case included. skipped() tests files as well as folders, so a
// plain file called "venv" is passed over too.
const QSet<QString> skipDirectories { ".git", "node_modules", ".venv", "venv", "__pycache__", ".Trash" };

// Lower case and without the dot, as eachFile() prepares the extension. Only the last one counts:
// "a.tar.gz" is looked up as "gz".
const QSet<QString> scanExtensions { "sh", "py", "rb", "pl", "php", "js", "vbs", "ps1", "command", "scpt", "exe", "dll",
    "dylib", "so", "dmg", "pkg", "app", "doc", "docm", "xls", "xlsm", "ppt", "pptm", "pdf", "zip", "tar", "gz", "rar",
    "7z", "plist", "jar" };

QString runsFile()
{
    return EndpointSecurity::edrDirectory() + QStringLiteral("/scan_runs.json");
}

QString findingsFile()
{
    return EndpointSecurity::edrDirectory() + QStringLiteral("/scan_findings.json");
}

// The walked path with its root's part replaced by the root resolved.
QString resolvedBelow(
    const std::filesystem::path& resolvedBase, const std::filesystem::path& base, const std::filesystem::path& walked)
{
    std::string below = walked.native().substr(base.native().size());
    // The slash must go, because joining an absolute path would drop resolvedBase. With base
    // /tmp/in, resolved /data/in and walked /tmp/in/a/b.sh, "/a/b.sh" becomes "a/b.sh" and the
    // result /data/in/a/b.sh.
    if (!below.empty() && below.front() == '/')
        below.erase(0, 1);
    return QFile::decodeName((resolvedBase / below).c_str());
}

// A folder by its device and inode, whatever path leads to it.
using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> folderIdentity(const char* path)
{
    struct stat status
    {
    };
    // lstat() describes a link itself, so a link to a folder gets no identity, and neither does a
    // missing path.
    if (::lstat(path, &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderIdentity { status.st_dev, status.st_ino };
}

// The user's trash, where the desktop keeps what was deleted: in the XDG data home, and in ~/.local/share when
// that is not the data home. A mounted volume's trash (.Trash-<uid>, or .Trash/<uid>) is hidden, so passed over
// with every hidden folder.
QList<FolderIdentity> trashFolders()
{
    QList<FolderIdentity> folders;
    // Where both names lead to one folder the list holds it twice, which does no harm, as it is
    // only searched.
    for (const QString& dataHome : { QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
             QDir::homePath() + QStringLiteral("/.local/share") }) {
        if (const auto identity = folderIdentity(QFile::encodeName(dataHome + QStringLiteral("/Trash")).constData()))
            folders << *identity;
    }
    return folders;
}

bool skipped(const std::filesystem::path& path, const QList<FolderIdentity>& trash)
{
    const QString name = QFile::decodeName(path.filename().c_str());
    // The iterator does not yield the root it was opened on, so a root such as ~/.local/share is
    // walked although its own path has a hidden part.
    if (name.startsWith(u'.') || skipDirectories.contains(name))
        return true;
    // The disk is asked only about an entry named exactly "Trash"; a user's own folder of that
    // name is still walked, since its device and inode differ.
    const std::optional<FolderIdentity> identity
        = name == QLatin1String("Trash") ? folderIdentity(path.c_str()) : std::nullopt;
    return identity && trash.contains(*identity);
}

} // namespace

PCScan::Roots PCScan::defaultRoots()
{
    const QString home = QDir::homePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Quick list first, then full. A folder that does not exist may stand here, as eachFile()
    // passes over it.
    return {
        { QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QStringLiteral("/tmp"),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            config + QStringLiteral("/autostart") },
        { home, QStringLiteral("/opt"), QStringLiteral("/usr/local/bin"), QStringLiteral("/etc/xdg/autostart"),
            QStringLiteral("/etc/systemd/system") },
    };
}

// The lambda keeps a reference to the engine, which must outlive this object.
PCScan::PCScan(EndpointSecurity& engine, Roots roots)
    : PCScan(engine, std::move(roots), [&engine](const QString& path, const QString& resolvedPath) {
        return engine.scanResolvedFile(path, resolvedPath);
    })
{
}

PCScan::PCScan(EndpointSecurity& engine, Roots roots, FileScanner scanFile)
    : m_engine(engine)
    , m_roots(std::move(roots))
    , m_scanFile(std::move(scanFile))
{
}

PCScan::~PCScan()
{
    // The timer goes first, so it cannot start another run once cancel() has told the present one
    // to end early.
    m_scheduleTimer.reset();
    cancel();
}

void PCScan::rearmTimer(const ScanSchedule& schedule, std::chrono::milliseconds hour)
{
    // Ended before the new timer is built; the assignment alone would build the new one first, and
    // both would exist for a moment.
    m_scheduleTimer.reset();
    m_scheduleTimer = std::make_unique<ScanScheduleTimer>(*this, schedule, hour);
}

std::size_t PCScan::scannerCount()
{
    // hardware_concurrency() may answer 0 when the count is unknown, which becomes 2. Six
    // processors give 3, and sixteen give 8, cut to 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

PCScan& PCScan::shared()
{
    return InstalledInstance<PCScan>::get();
}

std::expected<QString, OperationError> PCScan::start(const QString& mode)
{
    // Held from the check to the new status, so of two callers at once only one gets a run.
    std::lock_guard guard(m_lock);
    if (m_status.state == QLatin1String("running"))
        return std::unexpected(OperationError(OperationError::Code::scanRunning));
    // Earlier records must be in memory before run() adds its own and saves, or the save would
    // replace the files with the new run alone.
    loadPersistedLocked();
    const double seconds = static_cast<double>(Clock::nowMs()) / 1000.0;
    const QString runID
        = ContentDigest::identifier(mode + QString::number(seconds, 'g', QLocale::FloatingPointShortest));
    // A cancel() from before this point is forgotten; one that comes later ends the run even if it
    // is still waiting in the queue.
    m_cancelRequested = false;
    m_status
        = ScanStatus { QStringLiteral("running"), mode, runID, 0, 0, 0, {}, Clock::nowUTCText(), {}, std::nullopt };
    // Full-disk access needs no grant here: the full scan reads what this user may read.
    m_queue.async([this, mode, runID] { run(mode, runID); });
    return runID;
}

void PCScan::cancel()
{
    std::lock_guard guard(m_lock);
    // Only raises the flag. The state stays "running" until run() has wound down and recorded the
    // run.
    m_cancelRequested = true;
}

bool PCScan::cancelRequested()
{
    std::lock_guard guard(m_lock);
    return m_cancelRequested;
}

ScanStatus PCScan::currentStatus()
{
    std::lock_guard guard(m_lock);
    return m_status;
}

void PCScan::waitForRuns()
{
    // Draining the run queue is enough, because run() itself waits for the walk and the scanners.
    m_queue.drain();
}

namespace {

// Findings of batches scanned side by side, let out in walk order.
class WalkOrder final
{
public:
    // This batch's findings and those of the batches after it that waited on it, once every batch before has come;
    // the scanners take batches in order, so none waits once all are done.
    QList<SecurityFinding> add(qint64 number, QList<SecurityFinding> findings)
    {
        // The map sorts by number, so only its front needs a look. If batch 1 comes first it
        // waits, as m_next is 0; when batch 0 comes both leave in order and m_next becomes 2. A
        // batch without findings must be added too, or the gap would hold back those after it.
        m_waiting.emplace(number, std::move(findings));
        QList<SecurityFinding> ready;
        for (auto next = m_waiting.begin(); next != m_waiting.end() && next->first == m_next;
             next = m_waiting.erase(next), ++m_next)
            ready.append(std::move(next->second));
        return ready;
    }

private:
    std::map<qint64, QList<SecurityFinding>> m_waiting;
    qint64 m_next = 0;
};

} // namespace

void PCScan::run(const QString& mode, const QString& runID)
{
    // Any mode other than "quick" walks the full list.
    const QStringList& roots = mode == QLatin1String("quick") ? m_roots.quick : m_roots.full;
    // The walk runs on its own queue ahead of the scanners, counting as it goes; the paths between them are
    // bounded, so memory stays flat however large the tree.
    constexpr std::size_t batchSize = 32;
    constexpr std::size_t feedCapacity = 4096;
    // The walk and scanner jobs use this local by reference, so run() must not return before both
    // queues are drained.
    ScanFeed feed(batchSize, feedCapacity);
    m_walkQueue.async([&] {
        qint64 count = 0;
        eachFile(roots, [&](const QString& path, const QString& resolvedPath) {
            {
                // Counted before a scanner can take it, so the files scanned never pass the total.
                std::lock_guard statusGuard(m_lock);
                m_status.filesTotal = ++count;
            }
            // A false from either side ends the walk over all roots.
            return feed.add({ path, resolvedPath }) && !cancelRequested();
        });
        feed.finish();
    });

    // The scanner jobs share both counters and the order below, and touch them only with m_lock
    // held.
    qint64 scanned = 0;
    qint64 found = 0;
    WalkOrder order;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto scanBatches = [&] {
        while (std::optional<ScanFeed::Batch> batch = feed.take()) {
            QList<SecurityFinding> findings;
            bool cancelled = false;
            for (const auto& [path, resolvedPath] : batch->paths) {
                if (cancelRequested()) {
                    // Leaves the file loop but not the job, so the findings already made in this
                    // batch are still stored below.
                    cancelled = true;
                    break;
                }
                {
                    std::lock_guard guard(m_lock);
                    ++scanned;
                    // The time left is known once the walk has counted everything.
                    const qint64 remaining = m_status.filesTotal - scanned;
                    // The average time per file so far, times the files left: 10 s for 200 of 500
                    // files gives 10 / 200 * 300 = 15. scanned was just raised, so it is at least
                    // 1 and the division is sound. Until the walk ends the estimate stays empty.
                    std::optional<qint64> eta;
                    if (feed.finished() && remaining > 0)
                        eta = static_cast<qint64>(
                            static_cast<double>(elapsed.elapsed()) / 1000.0 / scanned * remaining);
                    m_status.filesScanned = scanned;
                    m_status.currentPath = path;
                    m_status.etaSeconds = eta;
                }
                // Scanned without the lock, so other scanners and status readers go on meanwhile.
                // The run's id is put on each finding because results() and saving select by it.
                for (SecurityFinding finding : m_scanFile(path, resolvedPath)) {
                    finding.runID = runID;
                    findings.append(std::move(finding));
                }
            }
            {
                std::lock_guard guard(m_lock);
                // Ordering and appending share one lock section; otherwise two scanners could get
                // their lists in order and append them the wrong way round.
                const QList<SecurityFinding> inOrder = order.add(batch->number, std::move(findings));
                m_findings.append(inOrder);
                found += inOrder.size();
                m_status.findingsCount = found;
            }
            if (cancelled) {
                feed.stop();
                return;
            }
        }
    };
    for (std::size_t scanner = 0; scanner < scannerCount(); ++scanner)
        m_scanQueues.async(scanBatches);
    // The scanners normally end only after the walk has finished feeding them, so they are waited
    // for first.
    m_scanQueues.drain();
    feed.stop(); // a walk still going ends at its next file
    m_walkQueue.drain(); // the walk holds the feed

    const QString finishedAt = Clock::nowUTCText();
    bool cancelled = false;
    {
        std::lock_guard guard(m_lock);
        // Read in the section that sets the final state: a later cancel() cannot change the
        // record, while one that came after the last file still marks the run as cancelled.
        cancelled = m_cancelRequested;
        m_status.state = cancelled ? QStringLiteral("cancelled") : QStringLiteral("completed");
        m_status.finishedAt = finishedAt;
        m_status.etaSeconds = 0;
        // A cancelled run is kept too, marked, so its findings stay reachable.
        m_runs.prepend({ runID, mode, m_status.startedAt, finishedAt, scanned, found, cancelled });
        // Runs stand newest first, so the 51st pushes out the oldest at the end, and the save
        // below leaves out its findings.
        if (m_runs.size() > maxRuns)
            m_runs.removeLast();
        savePersistedLocked();
    }
    if (cancelled)
        return;
    if (found == 0) {
        // %L1 groups the digits as the default locale does, such as 12,345 in English.
        m_engine.notifier().notify(
            Severity::success, QStringLiteral("Scan finished. %L1 files checked, nothing found.").arg(scanned));
    } else {
        m_engine.notifier().notify(Severity::warning,
            QStringLiteral("Scan finished. %1 item%2 need your attention.")
                .arg(found)
                .arg(found == 1 ? QString() : QStringLiteral("s")),
            true);
    }
}

bool PCScan::eachFile(const QStringList& roots, const std::function<bool(const QString&, const QString&)>& body) const
{
    namespace fs = std::filesystem;
    const QList<FolderIdentity> trash = trashFolders();
    for (const QString& root : roots) {
        std::error_code error;
        const fs::path base(QFile::encodeName(root).toStdString());
        if (root.isEmpty() || !fs::exists(base, error))
            continue;
        const fs::path resolvedBase = fs::canonical(base, error);
        if (error)
            continue;
        // If the root's path holds no link, each walked path is already the resolved one and needs
        // no rebuilding.
        const bool baseResolved = resolvedBase.native() == base.native();
        // Links to folders are not followed, as that option is not given, and a folder this user
        // may not read is passed over instead of ending the root.
        fs::recursive_directory_iterator entries(base, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue;
        for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
            if (error)
                break; // the rest of this root cannot be listed
            const fs::directory_entry& entry = *entries;
            if (skipped(entry.path(), trash)) {
                // Without this the iterator would pass over the folder's own entry and still go
                // down into it.
                entries.disable_recursion_pending();
                continue;
            }
            std::error_code statusError;
            // is_regular_file() looks through a link to its target, so links need the second test.
            // Folders, pipes and devices drop out here too.
            if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError))
                continue;
            const std::uintmax_t size = entry.file_size(statusError);
            // A file of exactly 256 MiB is still scanned, and so is one whose size could not be
            // read.
            if (!statusError && size > static_cast<std::uintmax_t>(maxFileBytes))
                continue;
            const QString extension = QFile::decodeName(entry.path().extension().c_str()).mid(1).toLower();
            // A name without an extension goes on to the scan, as programs often have none.
            if (!extension.isEmpty() && !scanExtensions.contains(extension))
                continue;
            const QString path = QFile::decodeName(entry.path().c_str());
            if (!body(path, baseResolved ? path : resolvedBelow(resolvedBase, base, entry.path())))
                return false;
        }
    }
    return true;
}

QList<SecurityFinding> PCScan::results(const QString& runID, qsizetype offset, qsizetype limit)
{
    std::lock_guard guard(m_lock);
    loadPersistedLocked();
    QList<SecurityFinding> page;
    qsizetype skippedCount = 0;
    for (const SecurityFinding& finding : std::as_const(m_findings)) {
        if (finding.runID != runID)
            continue;
        // Only this run's findings are counted, so with offset 2 and limit 2 the third and fourth
        // come back. A negative offset counts as 0, and a limit of 0 or less gives an empty page.
        if (skippedCount++ < std::max<qsizetype>(offset, 0))
            continue;
        if (page.size() >= std::max<qsizetype>(limit, 0))
            break;
        page.append(finding);
    }
    return page;
}

std::expected<QString, OperationError> PCScan::act(const QString& findingID, const QString& action)
{
    // A copy, so the lock is free while the engine works on the file.
    std::optional<SecurityFinding> finding;
    {
        std::lock_guard guard(m_lock);
        loadPersistedLocked();
        for (const SecurityFinding& held : std::as_const(m_findings)) {
            if (held.id == findingID) {
                finding = held;
                break;
            }
        }
    }
    if (!finding)
        return std::unexpected(OperationError(OperationError::Code::notFound));
    // "ignore" calls no engine method and succeeds with this value; the other two actions replace
    // it with the engine's answer.
    std::expected<QString, OperationError> result = findingID;
    QString mark;
    if (action == QLatin1String("quarantine")) {
        result = m_engine.quarantine(finding->filePath, findingID, finding->desc);
        mark = QStringLiteral("quarantined");
    } else if (action == QLatin1String("trust")) {
        result = m_engine.trust(finding->filePath, findingID);
        mark = QStringLiteral("trusted");
    } else if (action == QLatin1String("ignore")) {
        mark = QStringLiteral("ignored");
    } else {
        return std::unexpected(OperationError(OperationError::Code::badRequest));
    }
    if (result) {
        std::lock_guard guard(m_lock);
        // Searched again by id, because the list may have changed while the lock was free. If the
        // finding is gone, no mark is set.
        for (SecurityFinding& held : m_findings) {
            if (held.id == findingID) {
                held.action = mark;
                break;
            }
        }
        savePersistedLocked();
    }
    return result;
}

bool PCScan::deleteRun(const QString& id)
{
    std::lock_guard guard(m_lock);
    loadPersistedLocked();
    const qsizetype before = m_runs.size();
    m_runs.removeIf([&](const ScanRun& run) { return run.id == id; });
    m_findings.removeIf([&](const SecurityFinding& finding) { return finding.runID == id; });
    savePersistedLocked();
    return m_runs.size() != before;
}

QList<ScanRun> PCScan::recentRuns(qsizetype limit)
{
    std::lock_guard guard(m_lock);
    loadPersistedLocked();
    // The limit is raised to 0 because mid() takes a negative length as "all the rest".
    return m_runs.mid(0, std::max<qsizetype>(limit, 0));
}

void PCScan::clearRuns()
{
    std::lock_guard guard(m_lock);
    m_runs.clear();
    m_findings.clear();
    // Needed at once: empty lists make loadPersistedLocked() read the files again, which would
    // bring the cleared runs back.
    savePersistedLocked();
}

void PCScan::loadPersistedLocked()
{
    // An empty list stands for "not loaded yet", for runs and findings separately. A file that
    // cannot be read or decoded leaves its list empty, and the next call tries again.
    if (m_runs.isEmpty()) {
        if (const auto bytes = Files::readBytes(runsFile(), maxRecordBytes))
            m_runs = ScanRecords::decodeRuns(*bytes).value_or(QList<ScanRun>());
    }
    if (m_findings.isEmpty()) {
        if (const auto bytes = Files::readBytes(findingsFile(), maxRecordBytes))
            m_findings = ScanRecords::decodeFindings(*bytes).value_or(QList<SecurityFinding>());
    }
}

void PCScan::savePersistedLocked()
{
    Files::writeBytes(ScanRecords::encodeRuns(m_runs), runsFile());
    // Only findings of listed runs are written. Those of a run still going stay in memory and
    // reach the file once run() has recorded it.
    QSet<QString> kept;
    for (const ScanRun& run : std::as_const(m_runs))
        kept.insert(run.id);
    QList<SecurityFinding> findings;
    for (const SecurityFinding& finding : std::as_const(m_findings)) {
        if (kept.contains(finding.runID.value_or(QString())))
            findings.append(finding);
    }
    Files::writeBytes(ScanRecords::encodeFindings(findings), findingsFile());
}

} // namespace zarvo
