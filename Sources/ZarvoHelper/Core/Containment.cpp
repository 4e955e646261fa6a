/*
 * Turns a request to suspend, resume or kill one process into signals for it and its descendants.
 * contain() looks up the action, checks the requested pid, takes one snapshot of the process
 * table, and from it picks the targets through descendants(), the protection rules and the owner
 * check. Each target is then signalled with the start time it had in that snapshot, so a later
 * holder of the same pid is not taken for it.
 */
#include "ZarvoHelper/Core/Containment.h"

#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QHash>
#include <QSet>

#include <csignal>
#include <unistd.h>

namespace zarvo::Containment {

namespace {

constexpr int maxWalk = 4096;

// Suspend and kill signal the requested process last, after its descendants; resume signals it
// first.
struct Action
{
    const char* name;
    int signal;
    bool parentFirst;
};

constexpr Action actions[] = {
    { "suspend", SIGSTOP, false },
    { "resume", SIGCONT, true },
    { "kill", SIGKILL, false },
};

// Compared with the last path component, whole and case-sensitively.
const QSet<QString>& protectedNames()
{
    static const QSet<QString> names {
        QStringLiteral("launchd"),
        QStringLiteral("kernel_task"),
        QStringLiteral("WindowServer"),
        QStringLiteral("loginwindow"),
        QStringLiteral("logind"),
        QStringLiteral("systemstats"),
        QStringLiteral("configd"),
        QStringLiteral("notifyd"),
        QStringLiteral("diskarbitrationd"),
        QStringLiteral("opendirectoryd"),
        QStringLiteral("securityd"),
        QStringLiteral("syslogd"),
        QStringLiteral("UserEventAgent"),
        QStringLiteral("distnoted"),
        QStringLiteral("cfprefsd"),
        QStringLiteral("ZarvoClient"),
        QStringLiteral("zarvo-helper"),
        QStringLiteral("ZarvoTunnel"),
        QStringLiteral("dbus-daemon"),
        QStringLiteral("dbus-broker"),
        QStringLiteral("Xorg"),
        QStringLiteral("Xwayland"),
        QStringLiteral("gnome-shell"),
    };
    return names;
}

bool isSignallable(pid_t pid)
{
    // To kill(), 0 and negative numbers address process groups or, for -1, every process it may
    // signal, so they must never pass as a pid.
    if (pid <= 1 || pid == ::getpid())
        return false;
    return isSignallableExecutable(executablePath(pid).value_or(QString()));
}

} // namespace

bool isSignallableExecutable(const QString& executablePath)
{
    if (executablePath.startsWith(QLatin1String("/lib/systemd/"))
        || executablePath.startsWith(QLatin1String("/usr/lib/systemd/")))
        return false;
    // Without a slash lastIndexOf() gives -1, so the whole text is the name. "/usr/bin/Xorg" gives
    // "Xorg", which is protected.
    const QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    return !name.startsWith(QLatin1String("systemd")) && !protectedNames().contains(name);
}

QList<ProcessTable::Entry> descendants(const QList<ProcessTable::Entry>& table, pid_t pid)
{
    // Indexed by parent once, so that the walk need not search the whole table for every process.
    QHash<pid_t, QList<ProcessTable::Entry>> children;
    for (const ProcessTable::Entry& entry : table)
        children[entry.parent].append(entry);
    QList<ProcessTable::Entry> queue = children.value(pid);
    QList<ProcessTable::Entry> found;
    for (qsizetype taken = 0; taken < queue.size() && taken < maxWalk; ++taken) {
        // A copy, since appending to the queue below may move its elements.
        const ProcessTable::Entry entry = queue[taken];
        // A table whose parent links lead back to the start must not list the start among its own
        // descendants.
        if (entry.pid == pid)
            continue;
        found.append(entry);
        queue.append(children.value(entry.pid));
    }
    // With 10 the parent of 20 and 20 the parent of 30, the walk finds 20, 30 and the result is
    // 30, 20. Suspend then signals 30, 20, 10, and resume 10, 30, 20.
    std::reverse(found.begin(), found.end());
    return found;
}

Outcome contain(pid_t pid, const QString& actionName, std::optional<quint64> startTime, std::optional<uid_t> owner,
    LimitedLog& log, uid_t caller)
{
    // Without an owner every process passes; with one, a process whose uid cannot be read does
    // not.
    const auto owned = [owner](pid_t candidate) {
        const auto uid = ProcessTable::realUid(candidate);
        return !owner || (uid && *uid == *owner);
    };
    const Action* action = nullptr;
    for (const Action& candidate : actions) {
        if (actionName == QLatin1String(candidate.name))
            action = &candidate;
    }
    // Returned before finish() exists, so nothing is logged; past this point actionName is one of
    // the three known words.
    if (!action)
        return { false, QStringLiteral("invalid_action") };

    const auto finish = [&](Outcome outcome) {
        // Counted by what was asked and how it ended, not by the pid.
        const QString ending = outcome.ok ? QStringLiteral("ok") : QStringLiteral("refused");
        log.write(QString::number(caller),
            QStringLiteral("containment: ") + actionName + QStringLiteral(" for uid ") + QString::number(caller)
                + QStringLiteral(" -> ") + ending,
            QStringLiteral("containment: ") + actionName + QStringLiteral(" pid ") + QString::number(pid)
                + QStringLiteral(" -> ") + ending + QLatin1Char(' ') + outcome.detail);
        return outcome;
    };
    if (pid <= 1 || !isSignallable(pid))
        return finish({ false, QStringLiteral("protected_process") });

    // The root, its descendants and their start times all come from this one snapshot, so they
    // agree with each other.
    const QList<ProcessTable::Entry> table = ProcessTable::snapshot();
    const auto root = std::find_if(
        table.cbegin(), table.cend(), [pid](const ProcessTable::Entry& entry) { return entry.pid == pid; });
    // Checked before the plain lookup failure: a missing pid is "process_changed" when a start
    // time was given, otherwise for example "kill_failed".
    if (startTime && (root == table.cend() || root->startTime != *startTime))
        return finish({ false, QStringLiteral("process_changed") });
    if (root == table.cend())
        return finish({ false, QLatin1String(action->name) + QStringLiteral("_failed") });
    if (!owned(pid))
        return finish({ false, Refusals::word(Refusal::notAuthorized) });

    QList<ProcessTable::Entry> targets;
    // Filtered only after the walk: a protected or foreign descendant is left out, but its own
    // children are still considered.
    for (const ProcessTable::Entry& entry : descendants(table, pid)) {
        if (isSignallable(entry.pid) && owned(entry.pid))
            targets.append(entry);
    }
    if (action->parentFirst)
        targets.prepend(*root);
    else
        targets.append(*root);

    QStringList signalled;
    for (const ProcessTable::Entry& target : targets) {
        // The owner is read again with the process pinned: one that changed hands meanwhile is left alone.
        const auto result = ProcessTable::signalIfSame(
            target.pid, target.startTime, action->signal, [&owned, &target] { return owned(target.pid); });
        // A refused descendant is passed over, while a refused root ends the whole call.
        if (result == ProcessTable::SignalResult::signalled)
            signalled.append(QString::number(target.pid));
        else if (result == ProcessTable::SignalResult::refused && target.pid == pid)
            return finish({ false, Refusals::word(Refusal::notAuthorized) });
    }
    // One signalled process is enough for success; the detail then names just those reached.
    if (signalled.isEmpty())
        return finish({ false, QLatin1String(action->name) + QStringLiteral("_failed") });
    return finish({ true, signalled.join(QLatin1Char(',')) });
}

} // namespace zarvo::Containment
