// Update packages and self-removal through the real daemon: packages made with dpkg-deb and signed with the
// build's key, installed into a dpkg tree of the test's own.

#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoHelper/Core/HelperService.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

// Runs a real helper daemon against a private dpkg tree and talks to it through a separate signed
// client process. A test usually builds a package, signs it and passes its path to `install()`,
// then judges the outcome by the JSON reply, the daemon's standard error, the marker file dpkg
// leaves and the recorded tool calls. An accepted install is answered before dpkg runs, so tests
// wait for the "installer finished" line before they look at the tree. Uninstall tests wait for
// the daemon's own exit instead. The tree must exist before the daemon starts, which `SetUp()`
// sees to.
const char* const packageIdentifier = "com.tessarivane.vpn.client.pkg";

// Packages are signed with their version, as the release signs them.
bool sign(const QString& path, const SigningKey& key, const QString& identifier, const QString& version = "3.0")
{
    // The digest is of the bytes on disk now. Rebuilding the package afterwards leaves a signature
    // that no longer fits, which the "changed after signing" case relies on.
    const auto digest = CodeSignature::fileDigest(path);
    // A failed digest is carried over as the signature's error, so the single check below covers
    // both steps and leaves the signature file unopened in either case.
    const auto signature = digest ? key.signatureFile(*digest, identifier, version) : std::unexpected(digest.error());
    QFile file(CodeSignature::signaturePath(path));
    return signature && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*signature) > 0;
}

// The file named by `buildSigningKey()` must hold a private key in PEM form, because the parsed
// result is unwrapped directly.
SigningKey buildKey()
{
    QFile file(buildSigningKey());
    file.open(QIODevice::ReadOnly);
    return *SigningKey::fromPrivatePem(file.readAll());
}

// GoogleTest makes a new fixture object for each test, so a package installed by one test is not
// in the database another test sees.
class HelperPackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before any folder is made: dpkg wants root for an install even when `--root`
        // points at a private tree.
        ZARVO_SKIP_UNLESS_ROOT("the helper installs packages as root");
        // dpkg expects its database folders to exist under the root it is given and does not set
        // up a bare tree by itself.
        for (const char* folder : { "var/lib/dpkg/info", "var/lib/dpkg/updates" }) {
            ASSERT_TRUE(QDir(packageRoot()).mkpath(folder));
        }
        // Opening for writing creates the file with no content. To dpkg that is a valid database
        // with nothing installed, so a first install has no older version to be compared with.
        QFile status(packageRoot() + "/var/lib/dpkg/status");
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        // The folder that `userPackage()` points into; package building and signing write there.
        ASSERT_TRUE(QDir().mkpath(m_daemon.dataRoot(0) + "/run"));
    }

    // `extra` goes after the fixed options. The product package named here is the one installs are
    // held to, as the "another package" case shows, and the one an uninstall removes.
    bool startDaemon(const QStringList& extra = {})
    {
        return m_daemon.start(
            QStringList { "--package-root", packageRoot(), "--product-package", "zarvo-client" } + extra);
    }

    QString packageRoot() const { return m_daemon.folder() + "/pkgroot"; }
    // The marker's text is the content string given to `buildTestPackage()`, so reading it back
    // tells which build was installed and not just that one was.
    QString installedMarker() const { return packageRoot() + "/usr/share/zarvo-client/marker"; }
    // One path for successive builds, each replacing the last. The name stays at 3.0 even when a
    // test puts version 3.1 inside, so the version has to come from the package and its signature.
    QString userPackage() const { return m_daemon.dataRoot(0) + "/run/ZarvoClient-3.0.pkg"; }

    // Returns once the client has printed its answer. Acceptance shows as `message` "installing";
    // a refusal has `kind` and `word` instead. Neither says how dpkg fared.
    QJsonObject install(const QString& path)
    {
        return runHelperClient(signedTestClient(), { m_daemon.socketPath(), "installPackage", path });
    }

    // The helper's own copies lie in its state folder under this prefix. Matching by pattern
    // spares the tests from knowing the rest of the name.
    bool stagingLeft() const
    {
        return !QDir(m_daemon.stateFolder()).entryList({ "zarvo-pkg-*" }, QDir::AllEntries).isEmpty();
    }

    // Supplies folder paths before the process is started, which is why `SetUp()` and tests can
    // fill the tree first.
    HelperDaemonProcess m_daemon;
};

TEST_F(HelperPackageTest, InstallsTheCheckedCopyIntoThePackageRoot)
{
    // The option stretches the wait between reply and install. By the scale noted in the
    // waiting-installs test, where 1000000 gives five minutes, 1000 gives 300 ms. The swap below
    // belongs in that gap: made after dpkg had run, it would prove nothing.
    ASSERT_TRUE(startDaemon({ "--second-length-ms", "1000" })) << qPrintable(m_daemon.standardError());
    ASSERT_TRUE(buildTestPackage(userPackage(), "zarvo-client", "original"));
    ASSERT_TRUE(sign(userPackage(), buildKey(), packageIdentifier));

    const QJsonObject result = install(userPackage());
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("installing"))
        << qPrintable(QJsonDocument(result).toJson()) << qPrintable(m_daemon.standardError());
    // The user swaps the original once the helper has answered: the helper installs what it checked.
    ASSERT_TRUE(buildTestPackage(userPackage(), "zarvo-client", "swapped"));
    // Waits for the words that success and failure share, so a failed install ends the wait at
    // once and the next check reports it with the log.
    ASSERT_TRUE(waitUntil([&] { return m_daemon.standardError().contains("helper: installer finished"); }));
    EXPECT_TRUE(m_daemon.standardError().contains("helper: installer finished successfully"))
        << qPrintable(m_daemon.standardError());
    QFile marker(installedMarker());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("original"));
    // The staged copy goes once the installer is done with it.
    EXPECT_TRUE(waitUntil([&] { return !stagingLeft(); }));
    const QStringList calls = m_daemon.toolCalls("systemd-run");
    ASSERT_EQ(calls.size(), 1);
    // Only the start is compared, as the staged copy's path follows `-i`. `--wait` keeps
    // systemd-run alive until dpkg ends, which lets the helper learn the result. The two force
    // options settle configuration file conflicts without a prompt.
    EXPECT_TRUE(calls[0].startsWith(
        "--collect --wait --quiet -- /usr/bin/dpkg --root=" + packageRoot() + " --force-confdef --force-confold -i "))
        << qPrintable(calls[0]);
}

// No one answers dpkg's question about a setting both the administrator and the update changed: the update
// installs and the administrator's setting stays.
TEST_F(HelperPackageTest, AnUpdateKeepsSettingsTheAdministratorChanged)
{
    ASSERT_TRUE(startDaemon()) << qPrintable(m_daemon.standardError());
    const QString settings = packageRoot() + "/etc/zarvo-client/client.conf";
    const auto installAndWait = [&](const QByteArray& version, const QByteArray& shipped) {
        // The version doubles as the marker's text, so the marker later shows which version is in
        // place.
        ASSERT_TRUE(buildTestPackage(userPackage(), "zarvo-client", version, version, {}, shipped));
        ASSERT_TRUE(sign(userPackage(), buildKey(), packageIdentifier, QString::fromUtf8(version)));
        // Counted before the request because the log keeps growing. For the second install the
        // count is already 1, and a plain search would match the first install's line and end the
        // wait too early.
        const qsizetype finishedBefore = m_daemon.standardError().count("helper: installer finished");
        const QJsonObject result = install(userPackage());
        ASSERT_EQ(result.value("message").toString(), QStringLiteral("installing"))
            << qPrintable(QJsonDocument(result).toJson()) << qPrintable(m_daemon.standardError());
        ASSERT_TRUE(
            waitUntil([&] { return m_daemon.standardError().count("helper: installer finished") > finishedBefore; }));
    };
    installAndWait("3.0", "update_feed = https://feed.example/3.0\n");
    // dpkg sees a conflict only if the file on disk differs from what the old version shipped and
    // the new version ships something else again. Hence three different texts: the 3.0 feed, the
    // mirror and the 3.1 feed.
    ASSERT_TRUE(Files::writeBytes("update_feed = https://mirror.example/\n", settings));

    installAndWait("3.1", "update_feed = https://feed.example/3.1\n");
    EXPECT_FALSE(m_daemon.standardError().contains("helper: installer finished with an error"))
        << qPrintable(m_daemon.standardError());
    QFile marker(installedMarker());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // Checked together with the settings: keeping the old file would mean little if the update
    // itself had not gone in.
    EXPECT_EQ(marker.readAll(), QByteArray("3.1"));
    EXPECT_EQ(
        Files::readBytes(settings, 4096).value_or(QByteArray()), QByteArray("update_feed = https://mirror.example/\n"));
}

// An install runs after its reply, and counts among its user's calls in flight until it ends: one user's
// installs cannot take every worker from the others.
TEST_F(HelperPackageTest, InstallsWaitingToRunCountAmongTheirUsersCalls)
{
    // Each install waits five minutes before it runs, so none has run when the calls below end, however slowly
    // they are served; the daemon goes at the end of the test with the installs still waiting.
    ASSERT_TRUE(startDaemon({ "--second-length-ms", "1000000" })) << qPrintable(m_daemon.standardError());
    ASSERT_TRUE(buildTestPackage(userPackage(), "zarvo-client", "waiting"));
    ASSERT_TRUE(sign(userPackage(), buildKey(), packageIdentifier));
    // Fills the user's allowance exactly. Every client here already has its answer, so what still
    // counts is the install waiting behind it. The same package may be queued repeatedly.
    for (int call = 0; call < HelperService::maxCallsPerUser; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(install(userPackage()).value("message").toString(), QStringLiteral("installing"))
            << qPrintable(m_daemon.standardError());
    }
    // One call past the limit, refused for the number of calls and not for the package, which is
    // the one accepted just before.
    const QJsonObject refused = install(userPackage());
    EXPECT_EQ(refused.value("word").toString(), QStringLiteral("too_many_calls"))
        << qPrintable(QJsonDocument(refused).toJson());
}

TEST_F(HelperPackageTest, RefusesEveryPackageItCannotVouchFor)
{
    ASSERT_TRUE(startDaemon()) << qPrintable(m_daemon.standardError());
    // A well-formed key that is not the build's, so only the signer is wrong in the case that uses
    // it.
    const auto otherKey = SigningKey::generate();
    ASSERT_TRUE(otherKey.has_value());
    struct Case
    {
        const char* name;
        // Returns false if the setup itself failed, so a package that could not be built is not
        // mistaken for one that was refused.
        std::function<bool()> prepare;
        // Kept apart from the prepared package because the link and missing-file cases ask for a
        // different path.
        QString path;
        const char* word;
    };
    const QString path = userPackage();
    // Each case departs from an installable package in one respect, so the expected word can be
    // traced to that departure. The lambdas refer to `path` and `otherKey`, which outlive the
    // loop.
    const Case cases[] = {
        { "no signature", [&] { return buildTestPackage(path, "zarvo-client", "x"); }, path,
            "package_signature_unreadable" },
        { "signed with another key",
            [&] { return buildTestPackage(path, "zarvo-client", "x") && sign(path, *otherKey, packageIdentifier); },
            path, "package_untrusted" },
        { "signed as a program, not as a package",
            [&] {
                // The right key and version, but the identifier lacks the `.pkg` ending: a
                // signature made for a program must not pass for a package.
                return buildTestPackage(path, "zarvo-client", "x")
                    && sign(path, buildKey(), "com.tessarivane.vpn.client");
            },
            path, "package_untrusted" },
        { "changed after signing",
            [&] {
                // The second build has the same name and version and differs only in content,
                // while the signature of the first stays beside it.
                return buildTestPackage(path, "zarvo-client", "x") && sign(path, buildKey(), packageIdentifier)
                    && buildTestPackage(path, "zarvo-client", "y");
            },
            path, "package_untrusted" },
        { "signed without its version",
            [&] {
                return buildTestPackage(path, "zarvo-client", "x") && sign(path, buildKey(), packageIdentifier, "");
            },
            path, "package_wrong_version" },
        { "signed for another version",
            [&] {
                // The signature is genuine, but it vouches for 3.0 while the package's own control
                // data says 2.0.
                return buildTestPackage(path, "zarvo-client", "x", "2.0")
                    && sign(path, buildKey(), packageIdentifier, "3.0");
            },
            path, "package_wrong_version" },
        { "another package",
            [&] { return buildTestPackage(path, "zarvo-other", "x") && sign(path, buildKey(), packageIdentifier); },
            path, "package_wrong_identifier" },
        { "a link to a signed package",
            [&] {
                // Nothing is signed under the link's own name, yet the expected word concerns the
                // link and not an unreadable signature: the link is refused first.
                return buildTestPackage(path, "zarvo-client", "x") && sign(path, buildKey(), packageIdentifier)
                    && QFile::link(path, path + ".link");
            },
            path + ".link", "symlink_redirect" },
        { "nothing there", [] { return true; }, path + ".missing", "package_missing" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Leftovers would change the next case: an old signature would spoil "no signature", and
        // `QFile::link` fails if the link's name is taken.
        QFile::remove(path);
        QFile::remove(CodeSignature::signaturePath(path));
        QFile::remove(path + ".link");
        ASSERT_TRUE(testCase.prepare());
        const QJsonObject result = install(testCase.path);
        EXPECT_EQ(result.value("kind").toString(), QStringLiteral("refused"))
            << qPrintable(QJsonDocument(result).toJson());
        // Converted to `std::string` so that the texts are compared and not two pointers.
        EXPECT_EQ(result.value("word").toString().toStdString(), testCase.word);
        EXPECT_FALSE(stagingLeft());
    }
    // Looked at after the loop, these cover all nine cases at once: a single one reaching the
    // installer would leave a marker or a recorded call.
    EXPECT_FALSE(QFile::exists(installedMarker()));
    EXPECT_TRUE(m_daemon.toolCalls("systemd-run").isEmpty());
}

// The package root holds an installed zarvo-client 3.0, which the real dpkg reports: a signed package is
// installed only when it is newer.
TEST_F(HelperPackageTest, RefusesASignedPackageThatIsNotNewerThanTheInstalledOne)
{
    const QString installed = m_daemon.folder() + "/installed.deb";
    ASSERT_TRUE(buildTestPackage(installed, "zarvo-client", "installed", "3.0"));
    // Installed by running dpkg directly, before the daemon starts, so the daemon's recorded calls
    // stay empty until it installs something itself.
    ASSERT_TRUE(runTestTool("/usr/bin/dpkg", { "--root=" + packageRoot(), "-i", installed }));
    ASSERT_TRUE(startDaemon({ "--second-length-ms", "1000" })) << qPrintable(m_daemon.standardError());
    struct Case
    {
        const char* version;
        const char* word; // empty: installed
    };
    // The accepted version must stay last, because the refused ones check that systemd-run has not
    // been called yet. In Debian's ordering a tilde sorts before the end of the string, so 3.0~rc1
    // is older than 3.0, though a plain text comparison would call it newer.
    const Case cases[] = {
        { "0.0.1", "package_not_newer" },
        { "3.0", "package_not_newer" },
        { "3.0~rc1", "package_not_newer" },
        { "3.0.1", nullptr },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.version);
        // Each version has its own file name, which the log check at the end uses to find the
        // refusal of 0.0.1.
        const QString path = m_daemon.dataRoot(0) + "/run/ZarvoClient-" + testCase.version + ".pkg";
        ASSERT_TRUE(buildTestPackage(path, "zarvo-client", testCase.version, testCase.version));
        ASSERT_TRUE(sign(path, buildKey(), packageIdentifier, testCase.version));
        const QJsonObject result = install(path);
        if (testCase.word) {
            EXPECT_EQ(result.value("word").toString().toStdString(), testCase.word)
                << qPrintable(QJsonDocument(result).toJson());
            EXPECT_TRUE(m_daemon.toolCalls("systemd-run").isEmpty());
        } else {
            EXPECT_EQ(result.value("message").toString(), QStringLiteral("installing"))
                << qPrintable(QJsonDocument(result).toJson()) << qPrintable(m_daemon.standardError());
            ASSERT_TRUE(waitUntil([&] { return m_daemon.standardError().contains("helper: installer finished"); }));
        }
    }
    QFile marker(installedMarker());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("3.0.1"));
    // The log names both versions, the installed one as read from the package root, so the refusal
    // can be understood without the reply.
    EXPECT_TRUE(m_daemon.standardError().contains("helper: refusing to install " + m_daemon.dataRoot(0)
        + "/run/ZarvoClient-0.0.1.pkg: version 0.0.1 is not newer "
          "than the installed 3.0"));
}

// The units are the package's files: dpkg removes them, and the helper never deletes them under systemd's feet.
TEST_F(HelperPackageTest, UninstallLeavesItsUnitsToThePackageRemovalThenExits)
{
    ASSERT_TRUE(buildTestPackage(m_daemon.folder() + "/installed.deb", "zarvo-client", "installed"));
    ASSERT_TRUE(
        runTestTool("/usr/bin/dpkg", { "--root=" + packageRoot(), "-i", m_daemon.folder() + "/installed.deb" }));
    ASSERT_TRUE(QFile::exists(installedMarker()));
    ASSERT_TRUE(QDir(m_daemon.folder()).mkpath("units"));
    // Empty files are enough: the test asks only whether they are still there afterwards. The
    // package installed above does not own them, so dpkg has no reason to remove them either.
    const QStringList units { m_daemon.folder() + "/units/com.tessarivane.vpn.helper.service",
        m_daemon.folder() + "/units/com.tessarivane.vpn.helper.socket" };
    for (const QString& unit : units) {
        QFile file(unit);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(startDaemon()) << qPrintable(m_daemon.standardError());

    const QJsonObject result = runHelperClient(signedTestClient(), { m_daemon.socketPath(), "raw", "uninstall", "{}" });
    EXPECT_EQ(result.value("code").toInt(-1), 0);
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("uninstalled"));
    // The daemon answers first and then ends by itself. The exit code means something only once
    // the process has finished, so a timeout stops the test here.
    ASSERT_TRUE(m_daemon.process().waitForFinished(60000));
    EXPECT_EQ(m_daemon.process().exitCode(), 0);
    for (const QString& unit : units)
        EXPECT_TRUE(QFile::exists(unit)) << qPrintable(unit);
    EXPECT_FALSE(QFile::exists(installedMarker()));
    // One command names both packages, although only the client's is installed here; dpkg passes
    // over the absent one with a warning. Unlike an install, this call has no `--wait`.
    EXPECT_EQ(m_daemon.toolCalls("systemd-run"),
        QStringList { "--collect --quiet -- /usr/bin/dpkg --root=" + packageRoot()
            + " --remove zarvo-client-drive zarvo-client" });
    // With `--no-block` systemctl queues the stop and returns. Waiting would have the helper wait
    // for the end of its own service.
    EXPECT_EQ(m_daemon.toolCalls("systemctl"),
        QStringList { "--no-block stop com.tessarivane.vpn.helper.socket com.tessarivane.vpn.helper.service" });
    const QString log = m_daemon.standardError();
    // Positions in the log give the order: package removal, then the teardown, then the exit.
    EXPECT_LT(log.indexOf("helper: uninstall complete"), log.indexOf("helper: legacy supervisor teardown"));
    EXPECT_LT(log.indexOf("helper: legacy supervisor teardown"), log.indexOf("helper: booting out and exiting"));
}

// The drive window's package depends on the client's: dpkg removes neither when asked for the client's alone.
TEST_F(HelperPackageTest, UninstallRemovesTheDrivePackageWithTheClients)
{
    const QString client = m_daemon.folder() + "/client.deb";
    const QString drive = m_daemon.folder() + "/drive.deb";
    ASSERT_TRUE(buildTestPackage(client, "zarvo-client", "installed"));
    const QString tree = drive + ".tree";
    const QString driveMarker = "/usr/share/zarvo-client-drive/marker";
    // Written by hand for the sake of the `Depends` line, which ties this package to the client's.
    // `dpkg-deb --build` takes the package's details from `DEBIAN/control` and packs the rest of
    // the tree as its files.
    ASSERT_TRUE(Files::writeBytes("Package: zarvo-client-drive\nVersion: 3.0\nArchitecture: all\n"
                                  "Depends: zarvo-client (>= 3.0)\nMaintainer: Zarvo <dev@zarvo.test>\n"
                                  "Description: test\n",
        tree + "/DEBIAN/control"));
    ASSERT_TRUE(Files::writeBytes("drive", tree + driveMarker));
    ASSERT_TRUE(runTestTool("/usr/bin/dpkg-deb", { "--build", tree, drive }));
    // Both go to one dpkg run, which can then set up the client's package before the one that
    // depends on it.
    ASSERT_TRUE(runTestTool("/usr/bin/dpkg", { "--root=" + packageRoot(), "-i", client, drive }));
    ASSERT_TRUE(QFile::exists(packageRoot() + driveMarker));
    ASSERT_TRUE(startDaemon()) << qPrintable(m_daemon.standardError());

    const QJsonObject result = runHelperClient(signedTestClient(), { m_daemon.socketPath(), "raw", "uninstall", "{}" });
    EXPECT_EQ(result.value("code").toInt(-1), 0);
    ASSERT_TRUE(m_daemon.process().waitForFinished(60000));
    // Both markers must go: with the dependency in place, a removal that named the client's
    // package alone would leave both.
    EXPECT_FALSE(QFile::exists(installedMarker()));
    EXPECT_FALSE(QFile::exists(packageRoot() + driveMarker));
}

TEST_F(HelperPackageTest, APackageItCannotRemoveIsReportedAndTheTeardownStillRuns)
{
    // Points the helper at a program that does not exist, so the removal cannot even be started.
    ASSERT_TRUE(startDaemon({ "--systemd-run", m_daemon.folder() + "/no-systemd-run" }))
        << qPrintable(m_daemon.standardError());

    const QJsonObject result = runHelperClient(signedTestClient(), { m_daemon.socketPath(), "raw", "uninstall", "{}" });
    // The failure is told to the caller through the reply's code. The daemon's exit code below
    // stays 0, since it reports an orderly end and not the fate of the package.
    EXPECT_EQ(result.value("code").toInt(-1), 1);
    EXPECT_EQ(result.value("message").toString(),
        QStringLiteral("could not remove the application package; it may need removing by an administrator"));
    ASSERT_TRUE(m_daemon.process().waitForFinished(60000));
    EXPECT_EQ(m_daemon.process().exitCode(), 0);
    EXPECT_TRUE(m_daemon.standardError().contains("helper: booting out and exiting"));
}

} // namespace
} // namespace zarvo::test
