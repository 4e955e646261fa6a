#include "FixtureProcess.h"
#include "NetnsPair.h"
#include "OpenVPNConfigLineCases.h"
#include "TestSupport.h"
#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

const QString openvpn = QStringLiteral("/usr/sbin/openvpn");

// A line of openvpn's settings dump (--verb 4) that shows an option; %1 stands for its argument number
// `argument`, if the line gives one.
struct Shown
{
    int argument;
    const char* format;
};

const QMap<QByteArray, QList<Shown>> settingsShown {
    { "ifconfig-nowarn", { { 0, "ifconfig_nowarn = ENABLED" } } },
    { "remote", { { 1, "remote = '%1'" }, { 2, "remote_port = '%1'" } } },
};

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Each line of the filter's table goes to a real openvpn as a config file of its own. --test-crypto makes
// openvpn parse, print its settings and exit after a local self-test, so it never opens a socket or a
// device; it runs in a throw-away namespace all the same.
TEST(OpenVPNConfigLineE2E, openvpnReadsEachAllowedLineAsTheFilterDoes)
{
    ZARVO_SKIP_UNLESS_ROOT("runs openvpn in a network namespace");
    auto netns = NetnsPair::create();
    ASSERT_TRUE(netns) << netns.error().toStdString();
    const QString keyPath = processRoot() + QStringLiteral("/config-line.key");
    const QString configPath = processRoot() + QStringLiteral("/config-line.conf");
    auto key = runTool(openvpn, { QStringLiteral("--genkey"), QStringLiteral("secret"), keyPath });
    ASSERT_TRUE(key) << key.error().toStdString();
    const QRegularExpression unrecognized(
        QStringLiteral("Unrecognized option or missing or extra parameter\\(s\\) in [^\\n]*:1: (.*) \\(2\\.6"));

    for (const ConfigLineCase& testCase : configLineCases()) {
        SCOPED_TRACE(testCase.name);
        const auto filtered = OpenVPNProfileFilter::filter(testCase.line + '\n');
        ASSERT_TRUE(writeFile(configPath, filtered ? *filtered : testCase.line + '\n'));
        // Options after --config override the line's, so the settings are printed whatever it sets.
        const auto run = runTool(NetnsPair::ipTool(),
            NetnsPair::execArguments((*netns)->clientNamespace(), openvpn,
                { QStringLiteral("--dev"), QStringLiteral("null"), QStringLiteral("--cipher"),
                    QStringLiteral("AES-256-CBC"), QStringLiteral("--config"), configPath, QStringLiteral("--secret"),
                    keyPath, QStringLiteral("--test-crypto"), QStringLiteral("--verb"), QStringLiteral("4") }));
        // runTool puts the output of a failed run into its error.
        const QString output = run ? QString::fromUtf8(*run) : run.error();

        if (!filtered) {
            // Where openvpn names the option it read, it is the one the filter refused.
            const auto match = unrecognized.match(output);
            if (match.hasMatch() && !filtered.error().option.isEmpty()) {
                EXPECT_EQ(match.captured(1).toStdString(), filtered.error().option.toStdString());
            }
            continue;
        }
        ASSERT_TRUE(run) << output.toStdString();
        if (testCase.words.isEmpty())
            continue;
        const QByteArray name = testCase.words.first();
        ASSERT_TRUE(settingsShown.contains(name)) << "say how openvpn shows " << name.toStdString();
        for (const Shown& shown : settingsShown.value(name)) {
            if (shown.argument >= testCase.words.size())
                continue;
            QString expected = QString::fromUtf8(shown.format);
            if (shown.argument > 0)
                expected = expected.arg(QString::fromUtf8(testCase.words.at(shown.argument)));
            EXPECT_TRUE(output.contains(QLatin1String("  ") + expected + QLatin1Char('\n'))) << expected.toStdString();
        }
    }
}

} // namespace
} // namespace zarvo::test
