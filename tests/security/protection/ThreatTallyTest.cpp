#include "ZarvoClient/Security/Protection/ThreatTally.h"

#include "ProtectionTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

QByteArray categoriesWith(const QList<int>& counts)
{
    const char* ids[]
        = { "ransomware", "password-theft", "bad-files", "startup-hijack", "suspicious-launch", "odd-location" };
    const char* labels[] = { "Ransomware behaviour", "Password-stealing tools", "Malicious or disguised files",
        "Startup and login item changes", "Suspicious process launches", "Unsigned programs from download folders" };
    QByteArray out = "[";
    for (int i = 0; i < 6; ++i)
        out += QByteArray(i ? "," : "") + R"({"id":")" + ids[i] + R"(","label":")" + labels[i] + R"(","count":)"
            + QByteArray::number(counts[i]) + "}";
    return out + "]";
}

TEST(ThreatTally, foldsEngineCountsIntoTheSixCategories_andLogsUnmappedEngines)
{
    AppPaths::bootstrap();
    const QString prefix = QStringLiteral("Threat tally has engines with no tower category: ");
    struct Case
    {
        const char* name;
        qint64 total;
        QMap<QString, qint64> engines;
        QList<int> counts;
        QStringList logged;
    };
    const Case cases[] {
        { "nothing counted", 0, {}, { 0, 0, 0, 0, 0, 0 }, {} },
        { "files and a chain", 5,
            { { QStringLiteral("office-documents"), 2 }, { QStringLiteral("packed-programs"), 1 },
                { QStringLiteral("chain"), 2 } },
            { 0, 0, 3, 0, 2, 0 }, {} },
        { "password tools apart from bad files", 4, { { QStringLiteral("password-stealing-tools"), 4 } },
            { 0, 4, 0, 0, 0, 0 }, {} },
        { "every mapped engine", 9,
            { { QStringLiteral("ransomware-shield"), 1 }, { QStringLiteral("persistence-monitor"), 1 },
                { QStringLiteral("cmdline"), 1 }, { QStringLiteral("path"), 1 }, { QStringLiteral("test-markers"), 1 },
                { QStringLiteral("website-backdoors"), 1 }, { QStringLiteral("script-attacks"), 1 },
                { QStringLiteral("remote-control-toolkits"), 1 }, { QStringLiteral("disguised-droppers"), 1 } },
            { 1, 0, 5, 1, 1, 1 }, {} },
        { "one unmapped engine", 3, { { QStringLiteral("yara"), 2 }, { QStringLiteral("path"), 1 } },
            { 0, 0, 0, 0, 0, 1 }, { prefix + QStringLiteral("yara") } },
        { "several unmapped engines, sorted", 6,
            { { QStringLiteral("zeta"), 1 }, { QStringLiteral("Alpha"), 2 }, { QStringLiteral("beta"), 3 } },
            { 0, 0, 0, 0, 0, 0 }, { prefix + QStringLiteral("Alpha, beta, zeta") } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QFile::remove(AppPaths::errorLogFile());
        const DetectionStats stats { test.total, QStringLiteral("2026-03-04T05:06:07Z"), test.engines };

        EXPECT_EQ(ThreatTally::report(stats).toJson(),
            R"({"type":"stats_report","platform":"macos","ok":true,"total":)" + QByteArray::number(test.total)
                + R"(,"since":"2026-03-04T05:06:07Z","categories":)" + categoriesWith(test.counts) + "}");
        EXPECT_EQ(test::logLines(AppPaths::errorLogFile(), prefix), test.logged);
    }
}

} // namespace
} // namespace zarvo
