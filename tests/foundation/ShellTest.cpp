#include "ZarvoFoundation/Shell.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <signal.h>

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
    }
}

} // namespace
} // namespace zarvo::test
