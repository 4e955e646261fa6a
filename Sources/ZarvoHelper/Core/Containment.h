#pragma once

#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoRootService/LimitedLog.h"

#include <QList>
#include <QString>

#include <optional>

// Suspends, resumes or kills a process with all its descendants, leaving out every process that must
// never be touched: the system's own programs, the product's, the helper, pid 1 and below.
namespace zarvo::Containment {

struct Outcome
{
    bool ok = false;
    QString detail; // the signalled pids joined by ",", or the code word of the refusal
};

// "suspend", "resume" or "kill"; anything else is answered "invalid_action". With `startTime`, a pid that
// no longer names that process (gone or reused) is refused with "process_changed" and nothing is signalled.
// With `owner`, only processes whose real uid is the owner's are signalled: a pid of anyone else's is
// refused with "not_authorized", and others' descendants are left alone. What was done, or refused, is logged for
// `caller`.
Outcome contain(pid_t pid, const QString& action, std::optional<quint64> startTime, std::optional<uid_t> owner,
    LimitedLog& log, uid_t caller);

// The descendants of `pid` in the table: breadth-first, at most 4096, then reversed so the deepest come first.
QList<ProcessTable::Entry> descendants(const QList<ProcessTable::Entry>& table, pid_t pid);

// Whether a process with this executable path (empty when unreadable) may be signalled.
bool isSignallableExecutable(const QString& executablePath);

} // namespace zarvo::Containment
