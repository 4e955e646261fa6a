/*
 * Runs the programs as child processes and judges them by exit status and printed text alone. The
 * first test goes through a table of command lines in an environment without a usable display or
 * bus; the second reads the option list that --help prints. Program paths and the version come
 * from macros set by the build.
 */
#include "ZarvoFoundation/Shell.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

enum class Stream { output, errors };

struct ArgumentCase
{
    const char* program;
    QStringList arguments;
    // In the table 0 goes with an answered --help or --version and 2 with refused arguments.
    int status;
    Stream stream; // where the first line is written
    QString firstLine; // exact, or its start when it ends in "…"
};

QString firstLineOf(const QByteArray& text)
{
    // Without a newline indexOf gives -1 and the result is empty, so a program that does not end
    // its line fails the comparison.
    return QString::fromUtf8(text.left(text.indexOf('\n')));
}

} // namespace

// Answered before any display, bus or data folder is touched: a display that does not exist and a bus that does
// not answer must not matter.
TEST(ProgramArguments, EveryProgramAnswersHelpVersionAndRefusesWhatItDoesNotTake)
{
    const QString version = QStringLiteral(ZARVO_VERSION);
    // The viewer names itself as it was invoked, in lower case like the C tools it sits beside.
    const QString viewerUsage = QStringLiteral("usage: " ZARVO_VIEWER_PROGRAM " --host H…");
    // The rows also fix how arguments are read: "--socket=/x" is taken with its value, so the
    // complaint names 'stray', while "-platform" and "--config" as last arguments lack theirs. The
    // viewer called with no arguments at all is a refusal too.
    const ArgumentCase cases[] = {
        { ZARVO_CLIENT_PROGRAM, { "--help" }, 0, Stream::output, "Usage: ZarvoClient [OPTION]... [tessarivane:LINK]" },
        { ZARVO_CLIENT_PROGRAM, { "--version" }, 0, Stream::output, "ZarvoClient " + version },
        { ZARVO_CLIENT_PROGRAM, { "--bogus" }, 2, Stream::errors, "ZarvoClient: unknown option '--bogus'" },
        { ZARVO_CLIENT_PROGRAM, { "-platform" }, 2, Stream::errors,
            "ZarvoClient: the option '-platform' needs a value" },
        { ZARVO_HELPER_PROGRAM, { "--help" }, 0, Stream::output, "Usage: zarvo-helper [OPTION]..." },
        { ZARVO_HELPER_PROGRAM, { "--version" }, 0, Stream::output, "zarvo-helper " + version },
        { ZARVO_HELPER_PROGRAM, { "--bogus" }, 2, Stream::errors, "zarvo-helper: unknown option '--bogus'" },
        { ZARVO_HELPER_PROGRAM, { "--socket=/x", "stray" }, 2, Stream::errors,
            "zarvo-helper: unexpected argument 'stray'" },
        { ZARVO_TUNNEL_PROGRAM, { "--help" }, 0, Stream::output, "Usage: ZarvoTunnel [OPTION]..." },
        { ZARVO_TUNNEL_PROGRAM, { "--version" }, 0, Stream::output, "ZarvoTunnel " + version },
        { ZARVO_TUNNEL_PROGRAM, { "--config" }, 2, Stream::errors, "ZarvoTunnel: the option '--config' needs a value" },
        { ZARVO_VAULT_HOST_PROGRAM, { "--help" }, 0, Stream::output,
            "Usage: ZarvoVaultHost [OPTION]... ORIGIN [EXTENSION]" },
        { ZARVO_VAULT_HOST_PROGRAM, { "--version" }, 0, Stream::output, "ZarvoVaultHost " + version },
        { ZARVO_VAULT_HOST_PROGRAM, { "--bogus" }, 2, Stream::errors, "ZarvoVaultHost: unknown option '--bogus'" },
        { ZARVO_VIEWER_PROGRAM, { "--help" }, 0, Stream::output, viewerUsage },
        { ZARVO_VIEWER_PROGRAM, { "--version" }, 0, Stream::output, "zarvo_rdp_mac " + version },
        { ZARVO_VIEWER_PROGRAM, { "--bogus" }, 2, Stream::errors, "[zarvo-viewer] unknown argument '--bogus'" },
        { ZARVO_VIEWER_PROGRAM, {}, 2, Stream::errors, viewerUsage },
        { ZARVO_CODESIGN_PROGRAM, { "--help" }, 0, Stream::output, "Usage: zarvo-codesign [OPTION]…" },
        { ZARVO_CODESIGN_PROGRAM, { "--version" }, 0, Stream::output, "zarvo-codesign " + version },
        { ZARVO_CODESIGN_PROGRAM, { "resign", "a", "b" }, 2, Stream::errors, "Usage: zarvo-codesign [OPTION]…" },
    };
    // A program that turned to its display or bus before reading its arguments would fail or print
    // something else here, and its row would show it.
    zarvo::Shell::Options noDesktop;
    noDesktop.environment = { { "DISPLAY", ":98765" }, { "WAYLAND_DISPLAY", "" }, { "QT_QPA_PLATFORM", "xcb" },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus" } };
    for (const ArgumentCase& c : cases) {
        const QString program = QFileInfo(QString::fromUtf8(c.program)).fileName();
        SCOPED_TRACE(qPrintable(program + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '))));
        const auto outcome = zarvo::Shell::capture(QString::fromUtf8(c.program), c.arguments, 60s, noDesktop);
        // Tells a program that could not be run from one that ran and gave the wrong answer.
        ASSERT_TRUE(outcome.has_value()) << qPrintable(outcome.error().description());
        EXPECT_EQ(outcome->status, c.status) << outcome->errors.constData();
        const QString line = firstLineOf(c.stream == Stream::output ? outcome->output : outcome->errors);
        // 0x2026 is the single character "…", which is cut off before the prefix is compared.
        // Three ASCII dots do not count: "Usage: zarvo-helper [OPTION]..." has to match exactly.
        if (c.firstLine.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(line.startsWith(c.firstLine.chopped(1))) << qPrintable(line);
        } else {
            EXPECT_EQ(line, c.firstLine);
        }
        // Applies to refusals that open with an error message; where the usage is itself the first
        // line there is nothing more to look for. Case is ignored because the viewer writes
        // "usage:".
        if (c.status == 2 && !line.startsWith(QLatin1String("Usage:"), Qt::CaseInsensitive)) {
            // Sections count from 0, so this is the second line of the error output.
            const QString usage = QString::fromUtf8(outcome->errors).section(QLatin1Char('\n'), 1, 1);
            EXPECT_TRUE(usage.startsWith(QLatin1String("Usage: "), Qt::CaseInsensitive))
                << "the refusal is followed by the usage: " << qPrintable(usage);
        }
    }
}

// Each option a person can read about takes one line with its explanation; the toolkit's own options, which
// still work, are left out.
TEST(ProgramArguments, HelpExplainsEveryListedOptionAndLeavesTheToolkitsOwnOut)
{
    // Two spaces, a long option, perhaps one value name in capitals, then the explanation. Group 1
    // is the option and group 3 the explanation.
    static const QRegularExpression optionLine(QStringLiteral("^  (--[a-z0-9-]+)( [A-Z0-9]+)? +(.+)$"));
    for (const char* program : { ZARVO_CLIENT_PROGRAM, ZARVO_HELPER_PROGRAM, ZARVO_TUNNEL_PROGRAM,
             ZARVO_VAULT_HOST_PROGRAM, ZARVO_VIEWER_PROGRAM, ZARVO_CODESIGN_PROGRAM }) {
        SCOPED_TRACE(program);
        const auto outcome = zarvo::Shell::capture(QString::fromUtf8(program), { QStringLiteral("--help") }, 60s);
        ASSERT_TRUE(outcome.has_value());
        const QStringList lines = QString::fromUtf8(outcome->output).split(QLatin1Char('\n'));
        const qsizetype start = lines.indexOf(QStringLiteral("Options:"));
        // indexOf gives -1 when no line is exactly "Options:", and the lines after it could not be
        // picked out.
        ASSERT_GE(start, 0);
        QStringList explained;
        // Runs to the end of the output, so a closing remark after the options would fail as a
        // line that explains no option.
        for (const QString& line : lines.mid(start + 1)) {
            if (line.isEmpty())
                continue;
            const QRegularExpressionMatch match = optionLine.match(line);
            // Two spaces inside the explanation stand for at least three words, so a bare word or
            // two does not pass.
            EXPECT_TRUE(match.hasMatch() && match.captured(3).count(QLatin1Char(' ')) >= 2) << qPrintable(line);
            explained << match.captured(1);
        }
        EXPECT_TRUE(explained.contains(QStringLiteral("--help")));
        EXPECT_TRUE(explained.contains(QStringLiteral("--version")));
        // The names carry two dashes because the pattern above collects options in that form only.
        for (const char* internal : { "--platformpluginpath", "--nograb", "--qwindowgeometry" })
            EXPECT_FALSE(explained.contains(QLatin1String(internal)));
    }
    // Left out, still taken.
    const auto taken = zarvo::Shell::capture(
        QString::fromUtf8(ZARVO_CLIENT_PROGRAM), { QStringLiteral("-nograb"), QStringLiteral("--help") }, 60s);
    ASSERT_TRUE(taken.has_value());
    // An option the client did not know would have ended with status 2, as "--bogus" does in the
    // table above.
    EXPECT_EQ(taken->status, 0);
}
