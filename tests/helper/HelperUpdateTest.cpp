// A signed update from a local HTTPS feed through the updater of a signed client and the real helper into a
// dpkg tree of the test's own.

#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "UpdateFeedServer.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

// Each test puts a package and its detached signature on the feed, runs the client as a program
// with a JSON manifest, and judges the outcome from the JSON that comes back, the daemon's output
// and the files on disk. SetUp publishes a valid package at the offered version, and a test that
// needs another one replaces the feed's replies before the client runs. The bytes last published
// are kept in the fixture, and the checksum in the manifest is computed from them, so the two
// change together.
const char* const offeredVersion = "3.1.0";

class HelperUpdateTest : public ::testing::Test
{
protected:
    // A fatal failure here, including one inside serve, keeps the test body from running.
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper installs packages as root");
        ASSERT_TRUE(m_feed.startError().isEmpty()) << qPrintable(m_feed.startError());
        // An empty package database: dpkg expects these folders and a status file to exist, and an
        // empty status file means that nothing is installed yet.
        for (const char* folder : { "var/lib/dpkg/info", "var/lib/dpkg/updates" }) {
            ASSERT_TRUE(QDir(packageRoot()).mkpath(folder));
        }
        QFile status(packageRoot() + "/var/lib/dpkg/status");
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir().mkpath(m_daemon.dataRoot(0) + "/cnf"));
        Preferences::setValue("zarvo.development.trustedCAFile", m_feed.caCertificatePath());

        const QString built = m_daemon.folder() + "/built.deb";
        ASSERT_TRUE(buildTestPackage(built, "zarvo-client", "updated", offeredVersion));
        serve(built);
    }

    // The package and its signature as the build signs the product's packages, on the feed.
    void serve(const QString& built)
    {
        QFile keyFile(buildSigningKey());
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        const auto key = SigningKey::fromPrivatePem(keyFile.readAll());
        const auto digest = CodeSignature::fileDigest(built);
        // Both values are dereferenced below, so an unreadable key or package has to stop here.
        ASSERT_TRUE(key && digest);
        const auto signature = key->signatureFile(*digest, "com.tessarivane.vpn.client.pkg", offeredVersion);
        ASSERT_TRUE(signature.has_value());
        // Read from the same file that was signed, so the reply, the signature and digest() all
        // describe the same bytes.
        m_package = fileContents(built);
        m_feed.setReply("/zarvo.deb", { 200, m_package });
        m_feed.setReply("/zarvo.deb.sig", { 200, *signature });
    }

    QString packageRoot() const { return m_daemon.folder() + "/pkgroot"; }
    QString runFolder() const { return m_daemon.dataRoot(0) + "/run"; }

    // The manifest names the offered version whatever the feed serves, and the caller supplies the
    // checksum, so a test can make either one disagree with the package.
    QJsonObject update(const QString& socketPath, const QString& checksum)
    {
        const QJsonObject manifest { { "version", offeredVersion }, { "download_url", m_feed.url("/zarvo.deb") },
            { "mandatory", false }, { "checksum", checksum } };
        return runHelperClient(binDirectory() + "/update_test_client",
            { socketPath, m_daemon.dataRoot(0), QString::fromUtf8(QJsonDocument(manifest).toJson()) });
    }

    // Lowercase hex, computed anew on each call: a manifest built before m_package is replaced
    // would carry the old checksum.
    QString digest() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(m_package, QCryptographicHash::Sha256).toHex());
    }

    UpdateFeedServer m_feed;
    HelperDaemonProcess m_daemon;
    QByteArray m_package;
};

TEST_F(HelperUpdateTest, ASignedUpdateGoesFromTheFeedIntoThePackageRoot)
{
    ASSERT_TRUE(m_daemon.start(
        { "--package-root", packageRoot(), "--product-package", "zarvo-client", "--second-length-ms", "1000" }))
        << qPrintable(m_daemon.standardError());

    // digest() yields lowercase hex, so the uppercase form shows that the comparison ignores case.
    const QJsonObject result = update(m_daemon.socketPath(), digest().toUpper());
    EXPECT_TRUE(result.value("installing").toBool()) << qPrintable(QJsonDocument(result).toJson());
    // Waits for the wording without its outcome, so that other endings can also end the wait; the
    // next check then demands success.
    ASSERT_TRUE(waitUntil([&] { return m_daemon.standardError().contains("helper: installer finished"); }));
    EXPECT_TRUE(m_daemon.standardError().contains("helper: installer finished successfully"))
        << qPrintable(m_daemon.standardError());
    EXPECT_EQ(fileContents(packageRoot() + "/usr/share/zarvo-client/marker"), QByteArray("updated"));
}

// The feed offers 3.1.0 but serves an older package, signed in its day: the client refuses it before the
// helper is asked.
TEST_F(HelperUpdateTest, APackageOfAnotherVersionThanTheOfferedOneIsNeverHandedOver)
{
    ASSERT_TRUE(m_daemon.start({ "--package-root", packageRoot(), "--product-package", "zarvo-client" }))
        << qPrintable(m_daemon.standardError());
    const QString older = m_daemon.folder() + "/older.deb";
    ASSERT_TRUE(buildTestPackage(older, "zarvo-client", "older", "0.0.1"));
    QFile keyFile(buildSigningKey());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const auto key = SigningKey::fromPrivatePem(keyFile.readAll());
    const auto olderDigest = CodeSignature::fileDigest(older);
    ASSERT_TRUE(key && olderDigest);
    // With m_package replaced, digest() matches the older file. The checksum therefore agrees, and
    // the version is left as the difference.
    m_package = fileContents(older);
    m_feed.setReply("/zarvo.deb", { 200, m_package });
    // Signed under its own version, 0.0.1, so the signature fits the package and only the
    // manifest's 3.1.0 contradicts it.
    m_feed.setReply(
        "/zarvo.deb.sig", { 200, *key->signatureFile(*olderDigest, "com.tessarivane.vpn.client.pkg", "0.0.1") });

    const QJsonObject result = update(m_daemon.socketPath(), digest());
    EXPECT_EQ(result.value("message").toString(),
        QStringLiteral("The downloaded update is version 0.0.1, not the offered 3.1.0, so it was refused. Check for "
                       "updates again later."))
        << qPrintable(QJsonDocument(result).toJson());
    // The daemon is running, so the missing install line comes from the client's refusal and not
    // from an absent helper.
    EXPECT_FALSE(m_daemon.standardError().contains("helper: installing update package"));
    EXPECT_TRUE(QDir(runFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(m_daemon.toolCalls("systemd-run").isEmpty());
}

// The next version goes in through the real helper; the client sees the package database record it and starts
// the program now installed, a stand-in that leaves a file when it runs.
TEST_F(HelperUpdateTest, ASignedNextVersionInstallsAndTheClientRestartsIntoIt)
{
    const QString started = m_daemon.folder() + "/started-after-update";
    const QString built = m_daemon.folder() + "/next.deb";
    // The script writes its own path to a .part file and then renames it within the same folder,
    // so the final name appears only once the content is complete. Without the rename, the wait
    // below could end on a file that is still empty.
    ASSERT_TRUE(buildTestPackage(built, "zarvo-client", "next", "3.1.0",
        "#!/bin/sh\necho \"$0\" > '" + started.toUtf8() + ".part' && mv '" + started.toUtf8() + ".part' '"
            + started.toUtf8() + "'\n"));
    // Has to come before the manifest is built, because digest() reads the m_package set here.
    serve(built);
    ASSERT_TRUE(m_daemon.start({ "--package-root", packageRoot(), "--product-package", "zarvo-client" }))
        << qPrintable(m_daemon.standardError());

    const QString program = packageRoot() + "/usr/bin/ZarvoClient";
    const QJsonObject manifest { { "version", "3.1.0" }, { "download_url", m_feed.url("/zarvo.deb") },
        { "mandatory", false }, { "checksum", digest() } };
    // Passes two arguments more than update() does: the package database to watch and the program
    // to start afterwards.
    const QJsonObject result = runHelperClient(binDirectory() + "/update_test_client",
        { m_daemon.socketPath(), m_daemon.dataRoot(0), QString::fromUtf8(QJsonDocument(manifest).toJson()),
            packageRoot() + "/var/lib/dpkg", program });

    EXPECT_EQ(result.value("installedVersion").toString(), "3.1.0") << qPrintable(QJsonDocument(result).toJson());
    EXPECT_TRUE(result.value("relaunched").toBool());
    // The relaunched program runs on its own, so its file may appear after the client has already
    // reported.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
    // The script's $0 is the path it was started by, and echo adds the newline that trimmed()
    // removes.
    EXPECT_EQ(fileContents(started).trimmed(), program.toUtf8());
}

TEST_F(HelperUpdateTest, AMismatchLeavesNothingAndAStoppedHelperLeavesThePackageToTheUser)
{
    QString wrong = digest();
    // Changes one digit and keeps the length and the hex alphabet: a leading "a" becomes "0", and
    // a leading "0" becomes "1". The checksum stays well formed and simply differs.
    wrong[0] = wrong[0] == u'0' ? u'1' : u'0';
    // The daemon is not started in this test, so getting the checksum message shows that the
    // mismatch is reported ahead of any missing helper.
    const QJsonObject mismatch = update(m_daemon.socketPath(), wrong);
    EXPECT_EQ(mismatch.value("message").toString(), QStringLiteral("The downloaded update did not match its checksum."))
        << qPrintable(QJsonDocument(mismatch).toJson());
    EXPECT_TRUE(QDir(runFolder()).entryList(QDir::Files).isEmpty());

    // No helper listens on the socket.
    const QJsonObject kept = update(m_daemon.socketPath(), digest());
    EXPECT_TRUE(kept.value("message").toString().startsWith("The background service is not running"))
        << qPrintable(QJsonDocument(kept).toJson());
    // The kept file is named after the manifest's version, not after the name in the download URL.
    const QString package = runFolder() + "/ZarvoClient-3.1.0.deb";
    EXPECT_EQ(fileContents(package), m_package);
    // If "revealed" is missing, the chain yields an empty string, so the comparison fails without
    // a crash.
    EXPECT_EQ(kept.value("revealed").toArray().first().toString(), package);
}

} // namespace
} // namespace zarvo::test
