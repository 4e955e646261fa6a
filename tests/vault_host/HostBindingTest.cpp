/*
 * Checks which post-quantum library the host binds to and what it replies when none will do. The
 * fixture copies the host into a tree of its own, so the places searched are known and the error
 * text can be compared word for word. Two tests drive that copy with framed requests; the last
 * gives the same candidate lists to LibOQS and HostKEM inside the test process.
 */
#include "HostProcess.h"
#include "TestSupport.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/OQSLibrary.h"
#include "ZarvoVaultHost/Core/HostKEM.h"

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
        // The host also looks in /usr/local/lib, so a library there would open and the expected
        // "not found" replies would not come. Skipping in SetUp() keeps the test body from
        // running.
        if (QFileInfo::exists(QStringLiteral("/usr/local/lib/liboqs.so"))
            || QFileInfo::exists(QStringLiteral("/usr/local/lib/liboqs.so.5"))
            || QFileInfo::exists(zarvo::OQSLibrary::installedLibrary()))
            GTEST_SKIP() << "a post-quantum library is installed in /usr/local/lib";
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
        // QFile::copy() neither creates directories nor overwrites, so bin/ must exist and hold no
        // program yet.
        ASSERT_TRUE(QFile::copy(hostProgram(), program));
    }

    // Tries a save, which needs the library, in a new process. A successful reply has no "error",
    // which reads as an empty string, so an empty result means saved.
    QString saveFailure(const QProcessEnvironment& environment)
    {
        const HostRun run = runHost(frame(saveRequest("https://x.test", "u", "p")), environment, program);
        EXPECT_EQ(run.replies.size(), 1);
        return run.replies.value(0).value("error").toString();
    }

    // The refusal when no library opens: the bundled library is missing, so a system liboqs is looked for too.
    QString notFound(const std::optional<QString>& explicitPath = {}) const
    {
        QStringList paths;
        if (explicitPath)
            paths << *explicitPath;
        // The reply is compared as one string, so the order here has to be the host's search
        // order, with an explicit path ahead of the rest.
        paths << tree + QStringLiteral("/lib/libzarvo-pqc.so")
              << zarvo::InstallLayout::pqcLibraryCandidates(tree + QStringLiteral("/bin")).first()
              << QStringLiteral("/usr/local/lib/liboqs.so") << QStringLiteral("/usr/local/lib/liboqs.so.5")
              << QStringLiteral("liboqs.so.5");
        return QStringLiteral("The post-quantum library (liboqs) was not found. Tried: ") + paths.join(", ");
    }

    // canonicalFilePath() resolves symbolic links but returns an empty string for a missing path,
    // so processRoot() must already be on disk.
    QString tree = QFileInfo(processRoot()).canonicalFilePath() + QStringLiteral("/tree");
    // Members are initialised in declaration order, so this has to stay below tree.
    QString program = tree + QStringLiteral("/bin/ZarvoVaultHost");
};

} // namespace

TEST_F(HostBindingTest, searchListAndLibraryFailures)
{
    struct Case
    {
        const char* name;
        // None leaves the variable out, as hostEnvironment() does; an empty QString sets it to an
        // empty value. Both must give the plain search list.
        std::optional<QString> liboqs; // ZARVO_LIBOQS; none: unset
        QString error; // empty: saved
    } cases[] = {
        { "unset", std::nullopt, notFound() },
        { "empty", QString(), notFound() },
        { "relative: ignored", QStringLiteral("liboqs.so"), notFound() },
        { "absolute and missing: tried first", QStringLiteral("/nonexistent/liboqs.so"),
            notFound(QStringLiteral("/nonexistent/liboqs.so")) },
        { "no symbols", QStringLiteral(FAKE_NO_SYMBOLS), "liboqs is missing the required OQS_KEM symbols." },
        { "no algorithm", QStringLiteral(FAKE_WITHOUT_ALGORITHMS), "liboqs does not provide ML-KEM-768/Kyber768." },
        { "round-3 name only", QStringLiteral(FAKE_KYBER_NAME_ONLY), "liboqs does not provide ML-KEM-768/Kyber768." },
        { "key encapsulation alone will do", QStringLiteral(FAKE_KEM_ONLY), {} },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own data root, binding-0 to binding-7, so the one that saves leaves
        // nothing for another to find.
        QProcessEnvironment environment = hostEnvironment(processRoot() + QStringLiteral("/binding-%1").arg(index++));
        if (c.liboqs)
            environment.insert(QStringLiteral("ZARVO_LIBOQS"), *c.liboqs);
        EXPECT_EQ(saveFailure(environment), c.error);
    }
}

TEST_F(HostBindingTest, statusAndSearchNeedNoLibraryAndAFailureIsKept)
{
    // runHost() closes the input at once, but here one host must stay alive while the library file
    // appears between two requests.
    QProcess process;
    process.setProcessEnvironment(hostEnvironment(processRoot() + QStringLiteral("/cached")));
    process.start(program, { allowedCaller() });
    ASSERT_TRUE(process.waitForStarted(30000));
    QByteArray output;
    const auto exchange = [&](const QJsonObject& message) {
        process.write(frame(message));
        QList<QJsonObject> got;
        // A reply may arrive in pieces, so the output is gathered over the polls until replies()
        // finds a whole frame in it.
        EXPECT_TRUE(waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                got = replies(output);
                return !got.isEmpty();
            },
            60s));
        // Drops the frame just answered; otherwise the next exchange would return it again.
        output.clear();
        return got.value(0);
    };
    EXPECT_EQ(exchange(request("ZARVO_STATUS")).value("ok"), true);
    EXPECT_EQ(exchange(request("ZARVO_FIND_CREDENTIALS", { { "pageUrl", "https://x.test" } })).value("ok"), true);
    EXPECT_EQ(exchange(saveRequest("https://x.test", "u", "p")).value("error"), notFound());
    // A library that appears now is not seen by this process...
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/lib")));
    // This is the first path in notFound(), so a new search would find it; the same refusal below
    // shows that the host did not search again.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZARVO_PQC_LIBRARY), tree + QStringLiteral("/lib/libzarvo-pqc.so")));
    EXPECT_EQ(exchange(saveRequest("https://x.test", "u", "p")).value("error"), notFound());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    // ...but by the next one.
    const HostRun next
        = runHost(frame(saveRequest("https://x.test", "u", "p")), hostEnvironment(processRoot() + "/cached"), program);
    ASSERT_EQ(next.replies.size(), 1);
    EXPECT_EQ(next.replies[0].value("ok"), true) << next.replies[0].value("error").toString().toStdString();
}

// The same candidates in each program's words: the client names every place with why it would not do, the host
// only where it looked, or why the first library it opened cannot serve key encapsulation.
TEST(LibraryWords, eachProgramSaysWhyNoLibraryServesInItsOwnWords)
{
    const QString missing = QStringLiteral("/nonexistent/liboqs.so");
    // The loader's message already begins with the path, which is why the client's text below
    // shows it twice.
    const QString missingText = missing + ": cannot open shared object file: No such file or directory";
    const QString kemOnly = QStringLiteral(FAKE_KEM_ONLY);
    const QString sigOnly = QStringLiteral(FAKE_SIG_ONLY);
    const QString bundled = QStringLiteral(ZARVO_PQC_LIBRARY);
    const QString clientTried = QStringLiteral("The post-quantum library (liboqs) could not be used. Tried — ");
    const QString missingSymbols = QStringLiteral(": loaded but is missing OQS_KEM_* / OQS_SIG_* symbols");
    // The third case tells the two programs apart. Given missing, sigOnly and bundled, the client
    // passes over sigOnly for lack of KEM symbols and ends with bundled, while the host stops at
    // sigOnly, the first that opens, and fails.
    struct Case
    {
        const char* name;
        QStringList candidates;
        QString client;
        std::optional<QString> host; // none: the host can use the library
    } cases[] = {
        { "nothing tried", {}, "The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.",
            "The post-quantum library (liboqs) was not found. Tried: " },
        { "nothing opens", { missing, QStringLiteral("liboqs-absent.so.9") },
            clientTried + missing + ": " + missingText
                + "; liboqs-absent.so.9: liboqs-absent.so.9: cannot open shared object file: No such file or directory",
            "The post-quantum library (liboqs) was not found. Tried: " + missing + ", liboqs-absent.so.9" },
        { "opens without KEM symbols", { missing, sigOnly, bundled }, "liboqs loaded from " + bundled,
            "liboqs is missing the required OQS_KEM symbols." },
        { "opens without KEM symbols, alone", { sigOnly }, clientTried + sigOnly + missingSymbols,
            "liboqs is missing the required OQS_KEM symbols." },
        { "opens without SIG symbols", { kemOnly }, clientTried + kemOnly + missingSymbols, std::nullopt },
        { "complete", { missing, bundled }, "liboqs loaded from " + bundled, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zarvo::LibOQS client(c.candidates);
        EXPECT_EQ(client.diagnostics().userFacingSummary(), c.client);

        zarvo::HostKEM host(c.candidates);
        const auto loaded = host.load();
        ASSERT_EQ(loaded.has_value(), !c.host.has_value());
        if (c.host) {
            EXPECT_EQ(loaded.error().code, zarvo::HostError::Code::unavailable);
            EXPECT_EQ(loaded.error().description(), *c.host);
            // Without a loaded library there are no keys to try.
            continue;
        }
        // A full round trip shows that the library works and not merely that its symbols were
        // found: the secret key must give back the shared secret made with the public key.
        const auto pair = host.keypair();
        ASSERT_TRUE(pair.has_value());
        const auto sealed = host.encapsulate(pair->publicKey);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(host.decapsulate(sealed->ciphertext, pair->secretKey), sealed->sharedSecret);
    }
}
