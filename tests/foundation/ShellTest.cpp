#include "ZarvoFoundation/Shell.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace zarvo::test {
namespace {

const QString sh = QStringLiteral("/bin/sh");

TEST(Shell, answersStandardOutputOnly_unchanged)
{
    const auto output
        = Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("printf ' a\\nb \\n'; echo noise >&2") }, 5s);
    ASSERT_TRUE(output) << output.error().description().toStdString();
    EXPECT_EQ(*output, QStringLiteral(" a\nb \n"));
}

// More than both pipes hold, on both at once: a runner that read only at the end would never see the end.
TEST(Shell, chattyTool_isDrainedWhileItRuns)
{
    const auto output = Shell::run(sh,
        { QStringLiteral("-c"),
            QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; head -c 3000000 /dev/zero | tr '\\0' y >&2; "
                           "echo end") },
        30s);
    ASSERT_TRUE(output) << output.error().description().toStdString();
    EXPECT_EQ(output->size(), 3000000 + 4);
    EXPECT_TRUE(output->endsWith(QLatin1String("xend\n")));
}

TEST(Shell, invalidUtf8_comesBackWithReplacementCharacters)
{
    const auto output = Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("printf 'a\\377b'") }, 5s);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b"));
}

TEST(Shell, toolsThatOverrunTheLimit_areEndedAndReportedAsTimedOut)
{
    struct Case
    {
        const char* name;
        const char* script; // %1: where the tool writes its process id
    };
    const Case cases[] = {
        { "stops on TERM", "echo $$ > %1; echo partial; exec sleep 30" },
        { "ignores TERM", "trap '' TERM; echo $$ > %1; echo partial; while :; do sleep 1; done" },
    };
    const QString pidFile = processRoot() + QStringLiteral("/tool.pid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(pidFile);
        const auto output = Shell::run(sh, { QStringLiteral("-c"), QString::fromLatin1(c.script).arg(pidFile) }, 300ms);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().code, ShellError::Code::timedOut);
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        ASSERT_GT(pid, 0);
        // Ended and reaped by the runner.
        EXPECT_NE(::kill(pid, 0), 0);
    }
}

// Answers are parsed, so a user's language must not change their numbers or words.
TEST(Shell, toolsRunUnderTheFixedLocale)
{
    qputenv("LC_ALL", "de_DE.UTF-8");
    const auto output = Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("echo \"$LC_ALL\"") }, 5s);
    qunsetenv("LC_ALL");
    ASSERT_TRUE(output) << output.error().description().toStdString();
    EXPECT_EQ(*output, QStringLiteral("C.UTF-8\n"));
}

TEST(Shell, outputBeyondTheLimit_isRefusedAndTheToolEnded)
{
    const auto output
        = Shell::run(sh, { QStringLiteral("-c"), QStringLiteral("head -c 17000000 /dev/zero; exec sleep 30") }, 30s);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, ShellError::Code::tooMuchOutput);
}

TEST(Shell, missingOrNonExecutableTool_startsNothing)
{
    const QString plain = processRoot() + QStringLiteral("/plain.sh");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\necho hi\n") > 0);
    file.close();
    for (const QString& path : { QStringLiteral("/nonexistent/tool"), plain, QString() }) {
        SCOPED_TRACE(path.toStdString());
        const auto output = Shell::run(path, {}, 1s);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().code, ShellError::Code::notExecutable);
        const auto launched = Shell::launch(path, {});
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().code, ShellError::Code::notExecutable);
    }
}

// A launched program runs on after the call with its arguments as given, unparsed by any shell.
TEST(Shell, launch_startsTheProgramWithoutWaiting)
{
    const QString made = processRoot() + QStringLiteral("/launched; touch not-this");
    ASSERT_TRUE(Shell::launch(QStringLiteral("/usr/bin/touch"), { made }));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(made); }));
    EXPECT_FALSE(QFile::exists(QStringLiteral("not-this")));
    QFile::remove(made);
}

// A launched program lives on in a session of its own after the thread that started it has ended; once it ends it
// is reaped, so no zombie stays behind, and the thread that reaps it leaves with it.
TEST(Shell, launchedProgram_outlivesItsStarterAndIsReapedWhenItEnds)
{
    const QString pidFile = processRoot() + QStringLiteral("/launched.pid");
    QFile::remove(pidFile);
    std::thread starter([&] {
        EXPECT_TRUE(
            Shell::launch(sh, { QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(pidFile) }));
    });
    starter.join();
    ASSERT_TRUE(waitUntil([&] { return fileContents(pidFile).endsWith('\n'); }));
    const pid_t pid = fileContents(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // state ppid pgrp session, after the command's name
    const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ASSERT_GE(fields.size(), 4);
    EXPECT_NE(fields[0], "Z");
    EXPECT_EQ(fields[1].toInt(), ::getpid());
    EXPECT_EQ(fields[3].toInt(), pid);
    // The loop names its thread from inside it.
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(QStringLiteral("LaunchReaper")) == 1; }));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }));
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(QStringLiteral("LaunchReaper")) == 0; }));
    QFile::remove(pidFile);
}

// What capture gives back for each option, one tool per row.
TEST(Shell, captureOptions_reachTheTool)
{
    struct Case
    {
        const char* name;
        const char* script;
        Shell::Options options;
        int status;
        QByteArray output;
        QByteArray errors;
    };
    Shell::Options input;
    input.input = QByteArray("first\nsecond\n");
    Shell::Options environment;
    environment.environment = { { QStringLiteral("ZARVO_TOOL_WORD"), QStringLiteral("given") },
        { QStringLiteral("LC_ALL"), QStringLiteral("C") } };
    Shell::Options merged;
    merged.mergeErrors = true;
    Shell::Options cut;
    cut.outputCap = 4;
    cut.cutAtCap = true;
    const Case cases[] = {
        { "exit status", "echo out; echo err >&2; exit 3", {}, 3, "out\n", "err\n" },
        { "ended by a signal", "kill -KILL $$", {}, 128 + SIGKILL, "", "" },
        { "input read to its end", "cat; echo done", input, 0, "first\nsecond\ndone\n", "" },
        { "no input: /dev/null, never the caller's", "cat; echo end", {}, 0, "end\n", "" },
        { "environment added and replacing", "echo \"$ZARVO_TOOL_WORD $LC_ALL\"", environment, 0, "given C\n", "" },
        { "errors merged in order", "echo a; echo b >&2; echo c", merged, 0, "a\nb\nc\n", "" },
        { "output cut at the cap, tool finishes", "echo 123456789; echo 123456789 >&2; exit 5", cut, 5, "1234",
            "1234" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome
            = Shell::capture(sh, { QStringLiteral("-c"), QString::fromLatin1(c.script) }, 10s, c.options);
        ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->output, c.output);
        EXPECT_EQ(outcome->errors, c.errors);
    }
}

// A tool that ends without reading a large input must not stall or kill the caller (SIGPIPE).
TEST(Shell, toolThatIgnoresItsInput_stillEnds)
{
    Shell::Options options;
    options.input = QByteArray(8 * 1024 * 1024, 'x');
    const auto outcome = Shell::capture(sh, { QStringLiteral("-c"), QStringLiteral("echo gone") }, 10s, options);
    ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
    EXPECT_EQ(outcome->output, QByteArray("gone\n"));
}

// The root services carry every failure on as a status with a fixed word.
TEST(Shell, runForStatus_foldsFailuresIntoReservedStatuses)
{
    const QString plain = processRoot() + QStringLiteral("/not-executable.sh");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\necho hi\n") > 0);
    file.close();
    struct Case
    {
        const char* name;
        QString path;
        const char* script;
        int status;
        QString out;
        QString err;
        std::chrono::milliseconds limit = 10s;
    };
    const Case cases[] = {
        { "missing", QStringLiteral("/nonexistent/tool"), "", 127, {}, QStringLiteral("missing_binary") },
        { "not executable", plain, "", 127, {}, QStringLiteral("missing_binary") },
        { "a folder", QStringLiteral("/usr/bin"), "", 127, {}, QStringLiteral("missing_binary") },
        { "time limit: output so far", sh, "echo partial; exec sleep 30", 124, QStringLiteral("partial\n"),
            QStringLiteral("timeout"), 300ms },
        { "failure keeps both texts", sh, "echo out; echo err >&2; exit 2", 2, QStringLiteral("out\n"),
            QStringLiteral("err\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shell::ToolStatus result = Shell::runForStatus(c.path,
            c.path == sh ? QStringList { QStringLiteral("-c"), QString::fromLatin1(c.script) } : QStringList(),
            c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// Past the cap the root services keep the first bytes and the tool's own status.
TEST(Shell, runForStatus_cutsOutputPastItsCap)
{
    const Shell::ToolStatus result = Shell::runForStatus(
        sh, { QStringLiteral("-c"), QStringLiteral("head -c 5000000 /dev/zero | tr '\\0' x; exit 4") }, 30s);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out.size(), Shell::rootOutputCap);
}

} // namespace
} // namespace zarvo::test
