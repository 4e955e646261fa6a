#include "HostProcess.h"
#include "TestSupport.h"
#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/OQSLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zarvo::test;

namespace {

// The host copied alone into bin/ of a fresh tree, with no library beside it.
class HostBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QFileInfo::exists(QStringLiteral("/usr/local/lib/liboqs.so"))
            || QFileInfo::exists(QStringLiteral("/usr/local/lib/liboqs.so.5"))
            || QFileInfo::exists(zarvo::OQSLibrary::installedLibrary()))
            GTEST_SKIP() << "a post-quantum library is installed in /usr/local/lib";
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
        ASSERT_TRUE(QFile::copy(hostProgram(), program));
    }

    QString saveFailure(const QProcessEnvironment& environment)
    {
        const HostRun run = runHost(frame(saveRequest("https://x.test", "u", "p")), environment, program);
        EXPECT_EQ(run.replies.size(), 1);
        return run.replies.value(0).value("error").toString();
    }

    // The refusal after the explicit library's own attempt, if any: the bundled library is missing, so a
    // system liboqs is looked for too. With no library opened at all, only the places are named.
    QString failure(const std::optional<QString>& explicitPath = {}, const QString& unusable = {}) const
    {
        QStringList paths;
        if (explicitPath)
            paths << *explicitPath;
        paths << tree + QStringLiteral("/lib/libzarvo-pqc.so")
              << zarvo::InstallLayout::pqcLibraryCandidates(tree + QStringLiteral("/bin")).first()
              << QStringLiteral("/usr/local/lib/liboqs.so") << QStringLiteral("/usr/local/lib/liboqs.so.5")
              << QStringLiteral("liboqs.so.5");
        if (unusable.isEmpty())
            return QStringLiteral("The post-quantum library (liboqs) was not found. Tried: ") + paths.join(", ");
        QStringList parts;
        for (const QString& path : paths) {
            if (path == explicitPath)
                parts << path + QStringLiteral(": ") + unusable;
            else if (path == QStringLiteral("liboqs.so.5"))
                parts << QStringLiteral(
                    "liboqs.so.5: liboqs.so.5: cannot open shared object file: No such file or directory");
            else
                parts << path + QStringLiteral(": not found");
        }
        return QStringLiteral("The post-quantum library (liboqs) could not be used. Tried — ") + parts.join("; ");
    }

    QString tree = QFileInfo(processRoot()).canonicalFilePath() + QStringLiteral("/tree");
    QString program = tree + QStringLiteral("/bin/ZarvoVaultHost");
};

} // namespace

TEST_F(HostBindingTest, searchListAndLibraryFailures)
{
    struct Case
    {
        const char* name;
        std::optional<QString> liboqs; // ZARVO_LIBOQS; none: unset
        QString error;
    } cases[] = {
        { "unset", std::nullopt, failure() },
        { "empty", QString(), failure() },
        { "relative: ignored", QStringLiteral("liboqs.so"), failure() },
        { "absolute and missing: tried first", QStringLiteral("/nonexistent/liboqs.so"),
            failure(QStringLiteral("/nonexistent/liboqs.so")) },
        { "no symbols", QStringLiteral(FAKE_NO_SYMBOLS),
            failure(QStringLiteral(FAKE_NO_SYMBOLS), "loaded but is missing OQS_KEM_* / OQS_SIG_* symbols") },
        { "no algorithm", QStringLiteral(FAKE_WITHOUT_ALGORITHMS),
            failure(QStringLiteral(FAKE_WITHOUT_ALGORITHMS), "loaded but does not provide ML-DSA-65 and ML-KEM-768") },
        { "round-3 name only", QStringLiteral(FAKE_KYBER_NAME_ONLY),
            failure(QStringLiteral(FAKE_KYBER_NAME_ONLY), "loaded but does not provide ML-DSA-65 and ML-KEM-768") },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = hostEnvironment(processRoot() + QStringLiteral("/binding-%1").arg(index++));
        if (c.liboqs)
            environment.insert(QStringLiteral("ZARVO_LIBOQS"), *c.liboqs);
        EXPECT_EQ(saveFailure(environment), c.error);
    }
}

TEST_F(HostBindingTest, statusAndSearchNeedNoLibraryAndAFailureIsKept)
{
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(processRoot() + QStringLiteral("/cached")));
    process.start(program, { allowedCaller() });
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray output;
    const auto exchange = [&](const QJsonObject& message) {
        process.write(frame(message));
        QList<QJsonObject> got;
        EXPECT_TRUE(waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                got = replies(output);
                return !got.isEmpty();
            },
            60s));
        output.clear();
        return got.value(0);
    };
    EXPECT_EQ(exchange(request("ZARVO_STATUS")).value("ok"), true);
    EXPECT_EQ(exchange(request("ZARVO_FIND_CREDENTIALS", { { "pageUrl", "https://x.test" } })).value("ok"), true);
    EXPECT_EQ(exchange(saveRequest("https://x.test", "u", "p")).value("error"), failure());
    // A library that appears now is not seen by this process...
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/lib")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZARVO_PQC_LIBRARY), tree + QStringLiteral("/lib/libzarvo-pqc.so")));
    EXPECT_EQ(exchange(saveRequest("https://x.test", "u", "p")).value("error"), failure());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    // ...but by the next one.
    const HostRun next
        = runHost(frame(saveRequest("https://x.test", "u", "p")), hostEnvironment(processRoot() + "/cached"), program);
    ASSERT_EQ(next.replies.size(), 1);
    EXPECT_EQ(next.replies[0].value("ok"), true) << next.replies[0].value("error").toString().toStdString();
}
