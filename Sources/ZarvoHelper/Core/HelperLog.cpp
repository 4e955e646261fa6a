/*
 * Writes the helper's log lines to syslog and, where that would not repeat them, to standard
 * error. The choice is made once, at the first write, and holds for the life of the process;
 * runTool() reports through the same write().
 */
#include "ZarvoHelper/Core/HelperLog.h"

#include "ZarvoFoundation/Shell.h"
#include "ZarvoRootService/LogLine.h"

#include <cstdio>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace zarvo::HelperLog {

namespace {

// Under systemd, standard error may be a stream into the journal, named by JOURNAL_STREAM ("device:inode"):
// the syslog line alone then reaches it, once.
bool standardErrorIsTheJournal()
{
    // An unset variable does not split into two parts, so standard error is then written as well.
    const QList<QByteArray> stream = qgetenv("JOURNAL_STREAM").split(':');
    struct stat standardError
    {
    };
    if (stream.size() != 2 || ::fstat(STDERR_FILENO, &standardError) != 0)
        return false;
    // A failed conversion gives 0, which the flags tell from a real number.
    bool deviceRead = false;
    bool inodeRead = false;
    const qulonglong device = stream[0].toULongLong(&deviceRead);
    const qulonglong inode = stream[1].toULongLong(&inodeRead);
    return deviceRead && inodeRead && device == standardError.st_dev && inode == standardError.st_ino;
}

} // namespace

void write(const QString& line)
{
    static const bool toStandardError = [] {
        openlog("zarvo-helper", LOG_PID, LOG_DAEMON);
        return !standardErrorIsTheJournal();
    }();
    const QByteArray text = singleLogLine(line).toUtf8();
    syslog(LOG_NOTICE, "%s", text.constData());
    if (toStandardError) {
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
    }
}

void runTool(const QString& program, const QStringList& arguments)
{
    const Shell::ToolStatus outcome = Shell::runForStatus(program, arguments, std::chrono::seconds(60));
    // Only status 127 is logged; any other ending, a failing tool's included, is dropped.
    if (outcome.status == 127)
        write(QStringLiteral("helper: could not run ") + program + QStringLiteral(": ") + outcome.err);
}

} // namespace zarvo::HelperLog
