/*
 * Samples the process table at an interval and judges each process by its parent's name, its
 * command line and its program's folder. start() puts a timer on a thread of its own, the timer
 * calls tick(), and tick() hands each hit to raise(), which drops repeats, suspends on critical
 * hits, and records the finding. m_control guards the thread and timer, m_lock the interval and
 * what passes remember.
 */
#include "ZarvoClient/Security/Protection/ProcessMonitor.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Security/Protection/OwnFiles.h"
#include "ZarvoClient/Security/Protection/ProcessRules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTimer>

namespace zarvo {
namespace {

const QString critical = QStringLiteral("critical");

const QString keyringDaemon = QStringLiteral("/usr/bin/gnome-keyring-daemon");

} // namespace

ProcessMonitor::ProcessMonitor(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (m_dependencies.binDirectory.isEmpty())
        m_dependencies.binDirectory = AppPaths::binDirectory();
}

ProcessMonitor::~ProcessMonitor()
{
    // The timer's lambda uses this object, so the thread must end before the members go.
    stop();
}

void ProcessMonitor::start()
{
    std::lock_guard control(m_control);
    if (m_thread)
        return;
    std::chrono::milliseconds interval;
    {
        std::lock_guard guard(m_lock);
        interval = m_interval;
    }
    m_thread = startOwnedThread(QStringLiteral("ProcessMonitor"));
    m_timer = new QTimer;
    m_timer->setInterval(interval);
    // From here on the timer belongs to the other thread. A QTimer must be started on its own
    // thread, so the start below is posted there instead of called.
    m_timer->moveToThread(m_thread.get());
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
    QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start));
    Log::security().info(QStringLiteral("Process behaviour monitor started (detection-only)"));
}

void ProcessMonitor::stop()
{
    {
        // Not to be called from the monitor's own thread, which would then wait for itself in the
        // blocking call.
        std::lock_guard control(m_control);
        if (m_thread) {
            // Runs after a pass under way, on the timer's own thread.
            QMetaObject::invokeMethod(
                m_timer, [timer = m_timer] { delete timer; }, Qt::BlockingQueuedConnection);
            m_timer = nullptr;
            m_thread.reset();
        }
    }
    // Cleared only after the thread has ended, so its last pass cannot fill them again.
    std::lock_guard guard(m_lock);
    m_parentHistory.clear();
    m_alerted.clear();
}

void ProcessMonitor::setInterval(std::chrono::milliseconds interval)
{
    std::lock_guard guard(m_lock);
    m_interval = interval;
}

void ProcessMonitor::tick()
{
    const QList<ProcessFact> facts = ProcessTable::facts();
    QHash<std::int32_t, QString> names;
    QSet<Process> running;
    for (const ProcessFact& fact : facts) {
        names.insert(fact.pid, ProcessTable::programName(fact));
        running.insert({ fact.pid, fact.startTime });
    }
    QHash<std::int32_t, QString> history;
    {
        std::lock_guard guard(m_lock);
        // Names of ended processes stay, so a child can still be matched with a parent that has
        // gone since an earlier pass. A reused pid takes the newer name.
        m_parentHistory.insert(names);
        if (m_parentHistory.size() > historyLimit)
            m_parentHistory.clear();
        // Copied so that the checks run without the lock, which raise() takes itself.
        history = m_parentHistory;
        m_alerted.removeIf([&running](const std::pair<const Process&, QSet<QString>&>& alerted) {
            return !running.contains(alerted.first);
        });
    }

    // Read afresh each pass: the agent and the keyring daemon may be installed or updated while this runs.
    const OwnFiles own(m_dependencies.binDirectory);
    const std::optional<Files::Node> keyring = Files::node(keyringDaemon);
    const QString home = QDir::homePath();
    for (const ProcessFact& fact : facts) {
        // This pass's name wins over the remembered one; a parent known to neither gives an empty
        // name.
        const QString parentName = names.value(fact.parentPID, history.value(fact.parentPID));
        const QString name = names.value(fact.pid);
        if (const auto hit = ProcessRules::checkChain(parentName, name))
            raise(*hit, fact);
        const ProcessRules::KnownProgram program = ProcessRules::knownProgram(
            fact, [&own](const Files::Node& file) { return own.isProgram(file); }, keyring);
        if (const auto hit = ProcessRules::checkCommandLine(fact, program))
            raise(*hit, fact);
        // A program that could not be read has no signature to vouch for it.
        if (ProcessRules::inSuspiciousFolder(fact, home)
            && (fact.executable.isEmpty() || !m_dependencies.isCodeSigned(fact.executable)))
            raise(ProcessRules::pathHit(), fact);
    }
}

void ProcessMonitor::raise(const ProcessHit& hit, const ProcessFact& fact)
{
    const QString name = ProcessTable::programName(fact);
    const QString key
        = hit.tag + u'|' + hit.desc + u'|' + QString::number(fact.pid) + u'|' + QString::number(fact.startTime);
    {
        std::lock_guard guard(m_lock);
        // Marked before acting, and the lock is released before the callbacks run.
        QSet<QString>& reported = m_alerted[{ fact.pid, fact.startTime }];
        if (reported.contains(key))
            return;
        reported.insert(key);
    }

    // suspend() is called only for critical hits. If it fails, the finding is still recorded, with
    // suspended false.
    const bool suspended = hit.severity == critical && m_dependencies.suspend(fact.pid, fact.startTime);
    SecurityFinding finding;
    // The first 16 hex digits, 64 bits, of the key's hash. The key holds pid and start time, so
    // the same hit on the same process keeps its id even after the monitor restarts.
    finding.id
        = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    finding.engine = hit.engine;
    finding.rule = hit.tag;
    finding.severity = hit.severity;
    finding.desc = hit.desc;
    finding.filePath = fact.executable;
    // A program the kernel did not name is shown by the name it chose, marked as such.
    finding.fileName = fact.executable.isEmpty() ? name + QStringLiteral(" (as it names itself)") : name;
    finding.ts = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    finding.action = QStringLiteral("pending");
    finding.pid = fact.pid;
    finding.suspended = suspended;
    finding.startTime = fact.startTime;
    m_dependencies.record(finding);
    if (hit.severity == critical && m_dependencies.notifier)
        m_dependencies.notifier->notify(Severity::error, hit.desc, true);
}

} // namespace zarvo
