#include "ZarvoClient/Security/Protection/ProcessMonitor.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Security/Protection/ProcessRules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTimer>

namespace zarvo {
namespace {

const QString critical = QStringLiteral("critical");

QStringList ownExecutables()
{
    const QString bin = QCoreApplication::applicationDirPath();
    return { bin + u'/', QStringLiteral("/var/ossec/bin/"),
        QDir::cleanPath(bin + QStringLiteral("/../libexec/zarvo-client/zarvo-helper")) };
}

} // namespace

ProcessMonitor::ProcessMonitor(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_ownExecutables(ownExecutables())
{
}

ProcessMonitor::~ProcessMonitor()
{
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
    m_timer->moveToThread(m_thread.get());
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
    QMetaObject::invokeMethod(m_timer, qOverload<>(&QTimer::start));
    Log::security().info(QStringLiteral("Process behaviour monitor started (detection-only)"));
}

void ProcessMonitor::stop()
{
    {
        std::lock_guard control(m_control);
        if (m_thread) {
            // Runs after a pass under way, on the timer's own thread.
            QMetaObject::invokeMethod(
                m_timer, [timer = m_timer] { delete timer; }, Qt::BlockingQueuedConnection);
            m_timer = nullptr;
            m_thread.reset();
        }
    }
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
    for (const ProcessFact& fact : facts)
        names.insert(fact.pid, ProcessTable::programName(fact));
    QHash<std::int32_t, QString> history;
    {
        std::lock_guard guard(m_lock);
        m_parentHistory.insert(names);
        if (m_parentHistory.size() > historyLimit)
            m_parentHistory.clear();
        history = m_parentHistory;
    }

    const QString home = QDir::homePath();
    for (const ProcessFact& fact : facts) {
        const QString parentName = names.value(fact.parentPID, history.value(fact.parentPID));
        const QString name = names.value(fact.pid);
        if (const auto hit = ProcessRules::checkChain(parentName, name))
            raise(*hit, fact);
        if (const auto hit = ProcessRules::checkCommandLine(fact, m_ownExecutables))
            raise(*hit, fact);
        if (ProcessRules::inSuspiciousFolder(fact.executable, home) && !m_dependencies.isCodeSigned(fact.executable))
            raise(ProcessRules::pathHit(), fact);
    }
}

void ProcessMonitor::raise(const ProcessHit& hit, const ProcessFact& fact)
{
    const QString name = ProcessTable::programName(fact);
    QString key = hit.tag + u'|' + name + u'|' + hit.desc;
    // Each process doing a critical thing is suspended, not only the first of its program.
    if (hit.severity == critical)
        key += u'|' + QString::number(fact.pid);
    {
        std::lock_guard guard(m_lock);
        if (m_alerted.contains(key))
            return;
        m_alerted.insert(key);
        if (m_alerted.size() > alertedLimit)
            m_alerted.clear();
    }

    const bool suspended = hit.severity == critical && m_dependencies.suspend(fact.pid, fact.startTime);
    SecurityFinding finding;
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
