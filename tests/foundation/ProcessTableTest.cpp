#include "ZarvoFoundation/ProcessTable.h"

#include "StartedProcesses.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace zarvo::test {
namespace {

TEST(ProcessTable, stat_isReadAfterTheLastParenthesis)
{
    const QByteArray tail = " S 77 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 123456 0 0";
    // Fields 7 to 21, then the start time as field 22.
    const QByteArray shortTail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 4242 0 0";
    struct Case
    {
        const char* name;
        QByteArray stat;
        std::optional<ProcessTable::Entry> parsed;
    };
    const Case cases[] {
        { "plain name", "412 (cron)" + tail, ProcessTable::Entry { 412, 77, 123456 } },
        { "name with spaces and parentheses", "412 (a) b (c))" + tail, ProcessTable::Entry { 412, 77, 123456 } },
        { "state after a parenthesised name", "412 (a) b (c) S 12 77 77" + shortTail,
            ProcessTable::Entry { 412, 12, 4242 } },
        { "no parenthesis", "412 cron" + tail, std::nullopt },
        { "no name at all", "no name at all", std::nullopt },
        { "cut short", "412 (cron) S 77 1", std::nullopt },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ProcessTable::parseStat(412, test.stat), test.parsed);
    }
    EXPECT_EQ(ProcessTable::programName(QStringLiteral("/opt/Google Chrome/chrome/")), QStringLiteral("chrome"));
}

TEST(ProcessTable, facts_readProgramCommandLineAndParent)
{
    StartedProcesses processes;
    const pid_t pid = processes.start(QStringLiteral("/bin/sleep"), { QStringLiteral("60"), QStringLiteral("1") });
    ASSERT_GT(pid, 0);
    const auto entry = ProcessTable::entry(pid);
    ASSERT_TRUE(entry) << entry.error().description().toStdString();
    const QList<ProcessFact> facts = ProcessTable::facts();
    const auto fact = std::ranges::find_if(facts, [&](const ProcessFact& f) { return f.pid == pid; });
    ASSERT_NE(fact, facts.end());
    EXPECT_EQ(fact->executable, QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath());
    EXPECT_EQ(
        fact->arguments, QStringList({ QStringLiteral("/bin/sleep"), QStringLiteral("60"), QStringLiteral("1") }));
    EXPECT_FALSE(fact->argumentsCut);
    EXPECT_EQ(fact->program, Files::node(QStringLiteral("/bin/sleep")));
    EXPECT_EQ(fact->parentPID, QCoreApplication::applicationPid());
    EXPECT_EQ(fact->startTime, static_cast<qint64>(entry->startTime));
    EXPECT_EQ(ProcessTable::realUid(pid), ::getuid());
    EXPECT_TRUE(ProcessTable::snapshot().contains(*entry));
}

// A command line past the limit is refused as a whole, never handed on cut short.
TEST(ProcessTable, commandLine_pastItsLimit_isAnError)
{
    StartedProcesses processes;
    // A long interval of zero seconds: sleep adds it to the 60 and keeps running while the test reads it.
    const QString word(3000, QLatin1Char('0'));
    const pid_t pid = processes.start(QStringLiteral("/bin/sleep"), { QStringLiteral("60"), word });
    ASSERT_GT(pid, 0);
    const qint64 size = QStringLiteral("/bin/sleep").size() + 1 + 3 + word.size() + 1;
    struct Case
    {
        const char* name;
        qint64 limit;
        bool whole;
    };
    const Case cases[] = {
        { "room to spare", 64 * 1024, true },
        { "exactly its size", size, true },
        { "one byte short", size - 1, false },
        { "far too small", 100, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arguments = ProcessTable::commandLine(pid, c.limit);
        if (c.whole) {
            ASSERT_TRUE(arguments) << arguments.error().description().toStdString();
            EXPECT_EQ(*arguments, QStringList({ QStringLiteral("/bin/sleep"), QStringLiteral("60"), word }));
        } else {
            ASSERT_FALSE(arguments);
            EXPECT_EQ(arguments.error().code, ProcessTableError::Code::tooLarge);
        }
    }
}

TEST(ProcessTable, endedProcess_isGone)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const auto entry = ProcessTable::entry(pid);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().code, ProcessTableError::Code::gone);
    const auto arguments = ProcessTable::commandLine(pid);
    ASSERT_FALSE(arguments);
    EXPECT_EQ(arguments.error().code, ProcessTableError::Code::gone);
    const auto uid = ProcessTable::realUid(pid);
    ASSERT_FALSE(uid);
    EXPECT_EQ(uid.error().code, ProcessTableError::Code::gone);
    EXPECT_EQ(ProcessTable::signalIfSame(pid, 1, SIGTERM), ProcessTable::SignalResult::gone);
}

// A signal reaches only the process that still has the start time it was meant for, and that the caller's
// check, made with the process pinned, still allows.
TEST(ProcessTable, signalIfSame_checksTheStartTimeAndTheCallersCheck)
{
    struct Case
    {
        const char* name;
        qint64 startTimeShift;
        bool allowed;
        ProcessTable::SignalResult result;
        int endedBy; // the signal the process died of
    };
    const Case cases[] = {
        { "same process", 0, true, ProcessTable::SignalResult::signalled, SIGTERM },
        { "another start time", 1, true, ProcessTable::SignalResult::gone, SIGKILL },
        { "refused by the caller's check", 0, false, ProcessTable::SignalResult::refused, SIGKILL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("60") });
        ASSERT_TRUE(process.waitForStarted());
        const auto pid = static_cast<pid_t>(process.processId());
        const auto entry = ProcessTable::entry(pid);
        ASSERT_TRUE(entry);
        int checked = 0;
        EXPECT_EQ(ProcessTable::signalIfSame(pid, entry->startTime + c.startTimeShift, SIGTERM,
                      [&] {
                          ++checked;
                          return c.allowed;
                      }),
            c.result);
        EXPECT_EQ(checked, 1);
        // Untouched, the process lives on until the test ends it.
        if (c.endedBy == SIGKILL)
            process.kill();
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), c.endedBy);
    }
}

// The wait ends when the last of the processes does, and not before; a pid that now names another process
// counts as ended.
TEST(ProcessTable, waitForEnd_wakesWhenTheLastEnds)
{
    QProcess first;
    QProcess second;
    QList<ProcessTable::Entry> entries;
    for (QProcess* process : { &first, &second }) {
        process->start(QStringLiteral("/bin/sleep"), { QStringLiteral("60") });
        ASSERT_TRUE(process->waitForStarted());
        const auto entry = ProcessTable::entry(static_cast<pid_t>(process->processId()));
        ASSERT_TRUE(entry);
        entries.append(*entry);
    }
    ProcessTable::Entry reused = entries.first();
    ++reused.startTime;
    EXPECT_TRUE(ProcessTable::waitForEnd({ reused }, std::chrono::minutes(1)));

    first.kill();
    EXPECT_FALSE(ProcessTable::waitForEnd(entries, std::chrono::milliseconds(1)));
    second.kill();
    EXPECT_TRUE(ProcessTable::waitForEnd(entries, std::chrono::minutes(1)));
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_TRUE(second.waitForFinished(-1));
}

} // namespace
} // namespace zarvo::test
