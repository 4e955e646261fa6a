// The updater against a real HTTPS feed on loopback: the request, every check outcome, the schedule, and the
// download, digest and hand-off to a recording stand-in of the helper.

#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "UpdateFeedServer.h"
#include "UpdateTestPackage.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <mutex>

namespace zarvo::test {
namespace {

// A package of the offered version, larger than three of the reader's 1 MiB chunks.
const QByteArray& packageBytes()
{
    // Built on first use and then kept, because several tests serve, hash and compare these same
    // bytes. The size argument comes to 3,145,728 + 17 = 3,145,745.
    static const QByteArray bytes = updateTestPackage("3.1.0", 3 * 1024 * 1024 + 17);
    return bytes;
}

// The helper's side of the hand-off, scripted and recorded.
struct RecordingHelper
{
    // install() runs away from the GUI thread, so it does its recording under this lock. The tests
    // look at the fields after installFinished, when the call is over.
    std::mutex lock;
    // Success unless a test replaces it before starting an install.
    std::expected<QString, HelperError> answer = QStringLiteral("installing");
    QStringList paths;
    bool calledOnMainThread = false;
    bool packageAndSignaturePresent = false;
    QByteArray handedBytes;

    std::expected<QString, HelperError> install(const QString& path)
    {
        std::lock_guard guard(lock);
        paths.append(path);
        calledOnMainThread = QThread::currentThread() == qApp->thread();
        // The signature is expected beside the package under the same name with ".sig" added. This
        // has to be looked at during the call, because a download that was accepted is deleted
        // once the helper has answered.
        packageAndSignaturePresent = QFile::exists(path) && QFile::exists(path + ".sig");
        QFile file(path);
        // Read now for the same reason. A file that does not open gives empty bytes, which cannot
        // match the package.
        handedBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return answer;
    }
};

// toHex() writes lower-case letters. One test turns the result into upper case to show that the
// comparison of digests ignores case.
QString lowerDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Joins the text without escaping, so callers must not pass quotes or backslashes. With no
// checksum the key is left out, while an empty string writes "checksum":"". Both forms are tried
// among the downloads that are refused.
QByteArray manifestJson(const QString& version, bool mandatory, const QString& url = {},
    const std::optional<QString>& checksum = std::nullopt)
{
    QByteArray json = "{\"version\":\"" + version.toUtf8() + "\",\"download_url\":\"" + url.toUtf8()
        + "\",\"mandatory\":" + (mandatory ? "true" : "false");
    if (checksum)
        json += ",\"checksum\":\"" + checksum->toUtf8() + "\"";
    return json + "}";
}

class UpdateControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a server that did not
        // start is reported once, with its reason.
        ASSERT_TRUE(m_server.startError().isEmpty()) << qPrintable(m_server.startError());
        // The running version that the offered ones are measured against: 3.0.1 and 3.2 are newer,
        // 3.0.0 is the same.
        QCoreApplication::setApplicationVersion("3.0.0");
        // The test server's certificate comes from an authority of its own, which the controller
        // accepts only through this setting.
        Preferences::setValue("zarvo.development.trustedCAFile", m_server.caCertificatePath());
        // Without this setting plain http addresses are refused, which several cases rely on.
        Preferences::remove("zarvo.development.allowPlainTransport");
        Preferences::setValue("management.preregistrationApiKey", "k3y");
        qputenv("ZARVO_UPDATE_FEED", m_server.url("/feed").toUtf8());
        // Packages, notices and log lines of an earlier test would be counted by the exact checks
        // below.
        QDir(AppPaths::run()).removeRecursively();
        // A "false" left here by an earlier test would switch scheduled checks off; with no file
        // they are on.
        QFile::remove(AppPaths::autoUpdateFile());
        QFile::remove(AppPaths::notificationsFile());
        QFile::remove(AppPaths::errorLogFile());
        QFile::remove(AppPaths::clientLogFile());
        // A good package and signature for the tests that expect a download to work. Tests that
        // need a bad answer add paths of their own.
        m_server.setReply("/pkg.deb", { 200, packageBytes() });
        m_server.setReply("/pkg.deb.sig", { 200, "signature" });
        // Made last, when the settings, the feed address and the replies are in place. The
        // services are matched by position: device ID, tunnel state, install, reveal, notifier.
        m_controller = std::make_unique<UpdateController>(UpdateController::Services {
            [this] { return m_deviceID; },
            [this] { return m_tunnelUp; },
            [this](const QString& path) { return m_helper.install(path); },
            [this](const QString& path) { m_revealed.append(path); },
            m_notifier,
        });
    }

    void TearDown() override
    {
        // The controller goes while the feed variable is still set and the members its lambdas use
        // still exist.
        m_controller.reset();
        qunsetenv("ZARVO_UPDATE_FEED");
    }

    void runManualCheck()
    {
        // The spy is connected before the check starts, so a signal sent straight away is not
        // missed.
        QSignalSpy finished(m_controller.get(), &UpdateController::checkFinished);
        m_controller->checkForUpdates();
        ASSERT_TRUE(waitForSignals(finished, 1));
    }

    void runInstall(const UpdateManifest& manifest)
    {
        // Connected first for the same reason. installFinished also ends an install that fails, so
        // the tests of refused downloads can use this helper too.
        QSignalSpy finished(m_controller.get(), &UpdateController::installFinished);
        m_controller->install(manifest);
        ASSERT_TRUE(waitForSignals(finished, 1));
    }

    UpdateManifest manifest(const std::optional<QString>& checksum, const QString& version = "3.1.0")
    {
        // The parsed result is used unchecked, so the arguments must make a manifest that fromJson
        // accepts. A version such as "../3.1" does get through here; it is install() that refuses
        // it.
        return *UpdateManifest::fromJson(manifestJson(version, false, m_server.url("/pkg.deb"), checksum));
    }

    // Hidden files are included, so a partial download under a dotted name would show up as well.
    QStringList runFolder() const { return QDir(AppPaths::run()).entryList(QDir::Files | QDir::Hidden); }

    QList<NotificationRecord> notifications() const { return m_notifier.all(); }

    static QByteArray logText(const QString& path)
    {
        Log::waitForPendingWrites();
        return Files::readBytes(path, 1 << 20).value_or(QByteArray());
    }

    UpdateFeedServer m_server;
    RecordingHelper m_helper;
    QString m_deviceID;
    bool m_tunnelUp = false;
    QStringList m_revealed;
    RecordingNotifier m_notifier;
    // Members are destroyed in reverse order, so standing last makes the controller go before the
    // objects its services refer to, even without the reset in TearDown.
    std::unique_ptr<UpdateController> m_controller;
};

TEST_F(UpdateControllerTest, RequestCarriesItsHeadersInOrder)
{
    // Offers the running version, so the two checks do nothing beyond asking.
    m_server.setReply("/feed", { 200, manifestJson("3.0.0", false) });
    runManualCheck();
    // The ID was empty for the first check, where the header must be left out altogether, and is
    // set for the second.
    m_deviceID = "device-7";
    runManualCheck();

    const QList<FeedRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("auth-token"), "k3y");
    EXPECT_TRUE(requests[0].header("clientos").startsWith("macOS "));
    EXPECT_EQ(requests[0].header("clientversion"), "3.0.0");
    EXPECT_FALSE(requests[0].headerNames().contains("deviceid"));
    EXPECT_EQ(requests[1].header("deviceid"), "device-7");
    const QList<QByteArray> names = requests[1].headerNames();
    // Three comparisons in a chain fix the order of the four names, yet leave room for headers the
    // network stack puts between them.
    EXPECT_LT(names.indexOf("auth-token"), names.indexOf("clientos"));
    EXPECT_LT(names.indexOf("clientos"), names.indexOf("clientversion"));
    EXPECT_LT(names.indexOf("clientversion"), names.indexOf("deviceid"));
}

TEST_F(UpdateControllerTest, ManualCheckOutcomes)
{
    struct Case
    {
        const char* name;
        FeedReply reply;
        UpdateStatus status;
        Severity severity;
        QString notice;
    };
    // A known "reason" in the body outranks the HTTP code: not_published counts as up to date
    // despite its 404, and unsupported_os shows the server's own text, or a fixed sentence when
    // that is empty. An unknown reason such as "later" falls back to the HTTP code, as HTML does.
    // The last reply is 1,048,577 spaces, one byte over the limit. The rows share one controller,
    // so their order matters for the check after the loop.
    const Case cases[] = {
        { "same version", { 200, manifestJson("3.0.0", false) }, UpdateStatus::of(UpdateStatus::Kind::upToDate),
            Severity::success, "Zarvo Client is up to date." },
        { "newer version", { 200, manifestJson("3.0.1", false) }, UpdateStatus::available("3.0.1", false),
            Severity::info, "Zarvo Client 3.0.1 is available. You have 3.0.0." },
        { "HTML 404", { 404, "<html>nope</html>" },
            UpdateStatus::failed("The update server refused the request (HTTP 404)."), Severity::warning,
            "Could not check for updates: The update server refused the request (HTTP 404)." },
        { "unknown reason", { 500, R"({"reason":"later","error":"x"})" },
            UpdateStatus::failed("The update server refused the request (HTTP 500)."), Severity::warning,
            "Could not check for updates: The update server refused the request (HTTP 500)." },
        { "not published", { 404, R"({"reason":"not_published","error":"none"})" },
            UpdateStatus::of(UpdateStatus::Kind::upToDate), Severity::info, "No update is available." },
        { "unsupported system, no message", { 403, R"({"reason":"unsupported_os","error":""})" },
            UpdateStatus::failed("No update is available for this computer."), Severity::warning,
            "No update is available for this computer." },
        { "unsupported system with a message", { 403, R"({"reason":"unsupported_os","error":"Too old"})" },
            UpdateStatus::failed("Too old"), Severity::warning, "Too old" },
        { "temporarily unavailable", { 503, R"({"reason":"unavailable"})" },
            UpdateStatus::failed("The update server is temporarily unavailable."), Severity::warning,
            "Could not check for updates: the update server is temporarily unavailable." },
        { "manifest of the wrong shape", { 200, R"({"version":"4","download_url":"u","mandatory":"yes"})" },
            UpdateStatus::failed("The update manifest's \"mandatory\" is not a boolean."), Severity::warning,
            "Could not check for updates: The update manifest's \"mandatory\" is not a boolean." },
        { "manifest over 1 MiB", { 200, QByteArray(1024 * 1024 + 1, ' ') },
            UpdateStatus::failed("The update manifest is larger than 1 MiB."), Severity::warning,
            "Could not check for updates: The update manifest is larger than 1 MiB." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply("/feed", c.reply);
        // Notices pile up from row to row, so the count is compared with the one from before the
        // check: a manual check adds exactly one, whatever its result.
        const qsizetype before = notifications().size();
        runManualCheck();
        EXPECT_EQ(m_controller->status(), c.status) << qPrintable(m_controller->status().message);
        const QList<NotificationRecord> records = notifications();
        ASSERT_EQ(records.size(), before + 1);
        // The newest notice stands first in the list, so this is the one from the check just made.
        EXPECT_EQ(records.first().severity, c.severity);
        EXPECT_EQ(records.first().message, c.notice);
    }
    // Failures leave the last manifest a check kept.
    ASSERT_TRUE(m_controller->latest().has_value());
    // This manifest came with the second row; neither the refusals nor the unusable manifests
    // after it took its place.
    EXPECT_EQ(m_controller->latest()->version, QStringLiteral("3.0.1"));
}

TEST_F(UpdateControllerTest, FeedAddressesThatAreNotUsed)
{
    struct Case
    {
        const char* name;
        QString feed;
        QString expected;
    };
    // The first address would work without the spaces, which shows that it is not trimmed. The
    // second is well formed but not HTTPS.
    const Case cases[] = {
        { "spaces around the address", " " + m_server.url("/feed") + " ", "The update feed address is not valid." },
        { "plain http without the development setting", "http://127.0.0.1:1/feed",
            "The update feed address is not valid." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set after the controller was made and still effective, because the address is read again
        // for a check.
        qputenv("ZARVO_UPDATE_FEED", c.feed.toUtf8());
        runManualCheck();
        EXPECT_EQ(m_controller->status(), UpdateStatus::failed(c.expected));
    }
    // The addresses are turned down before a request goes out; had the first been trimmed, the
    // server would have counted one.
    EXPECT_EQ(m_server.requestCount("/feed"), 0);
}

TEST_F(UpdateControllerTest, AServerOutsideTheTrustedAuthoritiesIsNotBelieved)
{
    // The server's certificate now leads to an unknown authority, so the connection fails before a
    // manifest can be read.
    Preferences::remove("zarvo.development.trustedCAFile");
    // A much newer, mandatory version: were this reply believed, it would show in both status()
    // and latest().
    m_server.setReply("/feed", { 200, manifestJson("9.0.0", true) });
    runManualCheck();
    EXPECT_EQ(m_controller->status().kind, UpdateStatus::Kind::failed);
    EXPECT_FALSE(m_controller->latest().has_value());
    // Only the opening is compared, since the rest is the text of the connection error.
    EXPECT_TRUE(notifications().first().message.startsWith("Could not check for updates: "));
}

TEST_F(UpdateControllerTest, ScheduledChecksAreSilentUnlessSomethingNewerComes)
{
    QSignalSpy finished(m_controller.get(), &UpdateController::checkFinished);
    // Switches scheduled checks off. checkInBackground() still ends with checkFinished, but sends
    // no request.
    Files::writeFlag(AppPaths::autoUpdateFile(), false);
    m_controller->checkInBackground();
    // The spy counts through the whole test, so the number waited for rises from 1 to 4.
    ASSERT_TRUE(waitForSignals(finished, 1));
    EXPECT_EQ(m_server.requestCount("/feed"), 0);

    QFile::remove(AppPaths::autoUpdateFile()); // missing means on
    m_server.setReply("/feed", { 404, "<html></html>" });
    m_controller->checkInBackground();
    ASSERT_TRUE(waitForSignals(finished, 2));
    m_server.setReply("/feed", { 200, manifestJson("3.0.0", false) });
    m_controller->checkInBackground();
    ASSERT_TRUE(waitForSignals(finished, 3));
    // The server's refusal and the unchanged version would both have set a status after a manual
    // check. After a scheduled one the status is still the default, with no manifest kept and no
    // notice shown.
    EXPECT_EQ(m_controller->status(), UpdateStatus());
    EXPECT_FALSE(m_controller->latest().has_value());
    EXPECT_TRUE(notifications().isEmpty());

    // A version of two parts still counts as newer than 3.0.0. Being mandatory, it is announced as
    // a warning, where the optional 3.0.1 of the manual check was plain information.
    m_server.setReply("/feed", { 200, manifestJson("3.2", true) });
    m_controller->checkInBackground();
    ASSERT_TRUE(waitForSignals(finished, 4));
    EXPECT_EQ(m_controller->status(), UpdateStatus::available("3.2", true));
    const QList<NotificationRecord> records = notifications();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].severity, Severity::warning);
    EXPECT_EQ(records[0].message,
        QStringLiteral("Zarvo Client 3.2 is required by your administrator. Open Settings ▸ About to install it."));
    // A scheduled check never installs.
    EXPECT_EQ(m_server.requestCount("/pkg.deb"), 0);
}

TEST_F(UpdateControllerTest, TheScheduleRunsItsFirstCheckAfterSixtySeconds)
{
    // Shortens the controller's second to 2 ms, so the wait of sixty seconds takes about 120 ms.
    m_controller->setSecondLengthForTesting(2ms);
    m_server.setReply("/feed", { 200, manifestJson("3.0.0", false) });
    QSignalSpy finished(m_controller.get(), &UpdateController::checkFinished);
    m_controller->scheduleBackgroundChecks();
    m_controller->scheduleBackgroundChecks(); // replaces, never doubles
    ASSERT_TRUE(waitForSignals(finished, 1));
    EXPECT_EQ(m_server.requestCount("/feed"), 1);
}

// Qt keeps a thread for each network manager; checks hours apart must not keep one in between.
TEST_F(UpdateControllerTest, NoNetworkThreadOutlivesACheckOrADownload)
{
    const QString networkThread = "QNetworkAccessM"; // the kernel keeps 15 bytes of a thread's name
    m_server.setReply("/feed", { 200, manifestJson("3.1.0", false) });
    runManualCheck();
    // Waited for and not checked at once, because the thread may end a little after checkFinished
    // is sent.
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(networkThread) == 0; }));

    // The package and its signature, one request after the other.
    runInstall(manifest(lowerDigest(packageBytes())));
    // Shows that the install got as far as the helper, so the thread count that follows comes
    // after real downloads.
    EXPECT_EQ(m_helper.paths.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(networkThread) == 0; }));
}

TEST_F(UpdateControllerTest, AVersionChangeIsToldOnceAtLaunch)
{
    // With no version stored there is nothing to compare: the first call stays silent but stores
    // 3.0.0, which the next call then finds.
    Preferences::remove("app.lastRunVersion");
    m_controller->reportVersionChangeOnLaunch();
    EXPECT_TRUE(notifications().isEmpty());
    QCoreApplication::setApplicationVersion("2.9.0"); // a downgrade counts too
    // The first of these two calls reports the change and stores 2.9.0; the second finds that same
    // version and says nothing.
    m_controller->reportVersionChangeOnLaunch();
    m_controller->reportVersionChangeOnLaunch();
    const QList<NotificationRecord> records = notifications();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].severity, Severity::success);
    EXPECT_EQ(records[0].message, QStringLiteral("Zarvo Client updated to 2.9.0."));
    EXPECT_TRUE(logText(AppPaths::clientLogFile()).contains("Version changed since the last run: 3.0.0 -> 2.9.0"));
}

TEST_F(UpdateControllerTest, AVerifiedPackageIsHandedToTheHelperOffTheGuiThread)
{
    // With the tunnel up, the install also has to leave a note to connect again after the restart,
    // which is checked further down.
    m_tunnelUp = true;
    // Collects each status as it is signalled, since the final one alone would not show that
    // downloading came before installing.
    QList<UpdateStatus> seen;
    QObject::connect(
        m_controller.get(), &UpdateController::statusChanged, [&](const UpdateStatus& s) { seen.append(s); });
    // An upper-case digest must be accepted as equal to the lower-case one that hashing gives.
    runInstall(manifest(lowerDigest(packageBytes()).toUpper()));

    EXPECT_EQ(m_controller->status(), UpdateStatus::of(UpdateStatus::Kind::installing));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], UpdateStatus::of(UpdateStatus::Kind::downloading));
    // The file is named after the manifest's version; the address ends in "pkg.deb", which plays
    // no part in it.
    const QString package = QDir(AppPaths::run()).filePath("ZarvoClient-3.1.0.deb");
    EXPECT_EQ(m_helper.paths, QStringList { package });
    EXPECT_FALSE(m_helper.calledOnMainThread);
    EXPECT_TRUE(m_helper.packageAndSignaturePresent);
    // Compares the bytes the helper could read at the moment of the call, so a package handed over
    // before it was completely written would fail here.
    EXPECT_EQ(m_helper.handedBytes, packageBytes());
    // The helper holds its own copy once it answers: the download goes.
    EXPECT_EQ(runFolder(), QStringList());
    EXPECT_TRUE(Preferences::value("vpn.reconnectAfterUpdate").toBool());
    const QByteArray log = logText(AppPaths::clientLogFile());
    EXPECT_TRUE(log.contains("Update: the tunnel is up; it will be restored after the restart"));
    EXPECT_TRUE(log.contains("Update 3.1.0 handed to the helper; the app will close and reopen"));
}

TEST_F(UpdateControllerTest, DownloadsThatAreNotInstalled)
{
    m_server.setReply("/missing.deb", { 404, "<html></html>" });
    // Leads from HTTPS to plain http, a step the download must not follow.
    m_server.setReply("/redirect.deb", { 302, {}, "http://127.0.0.1:9/pkg.deb" });
    const QString digest = lowerDigest(packageBytes());
    struct Case
    {
        const char* name;
        UpdateManifest manifest;
        QString expected;
        // True when the end of the message is an error text the test does not fix, so only its
        // beginning is compared.
        bool prefix = false;
    };
    // Apart from case, a digest has to match exactly: spaces around it or a "sha256:" in front
    // count as a mismatch. A missing checksum and an empty one both mean the package cannot be
    // verified. The version becomes part of a file name, so one containing a slash is refused
    // along with the unusable addresses.
    const Case cases[] = {
        { "digest with spaces around it", manifest(" " + digest + " "),
            "The downloaded update did not match its checksum." },
        { "digest with an algorithm prefix", manifest("sha256:" + digest),
            "The downloaded update did not match its checksum." },
        { "no checksum", manifest(std::nullopt), "The downloaded update could not be verified." },
        { "empty checksum", manifest(QString()), "The downloaded update could not be verified." },
        { "HTTP 404", *UpdateManifest::fromJson(manifestJson("3.1", false, m_server.url("/missing.deb"), digest)),
            "The update could not be downloaded (HTTP 404)." },
        { "redirect to plain http",
            *UpdateManifest::fromJson(manifestJson("3.1", false, m_server.url("/redirect.deb"), digest)),
            "The update could not be downloaded: ", true },
        { "version that is not one file name", manifest(digest, "../3.1"), "The update address is not valid." },
        { "plain http address", *UpdateManifest::fromJson(manifestJson("3.1", false, "http://127.0.0.1:9/p", digest)),
            "The update address is not valid." },
        { "no address", *UpdateManifest::fromJson(manifestJson("3.1", false, "", digest)),
            "The update address is not valid." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The nine rows go through one controller, so a failed install must leave it ready for the
        // next.
        runInstall(c.manifest);
        EXPECT_EQ(m_controller->status().kind, UpdateStatus::Kind::failed);
        if (c.prefix) {
            EXPECT_TRUE(m_controller->status().message.startsWith(c.expected))
                << qPrintable(m_controller->status().message);
        } else {
            EXPECT_EQ(m_controller->status().message, c.expected);
        }
        // Nothing may stay behind, not even a package that arrived whole and then failed its
        // checksum.
        EXPECT_EQ(runFolder(), QStringList());
    }
    EXPECT_TRUE(m_helper.paths.isEmpty());
}

TEST_F(UpdateControllerTest, HelperAnswers)
{
    struct Case
    {
        const char* name;
        HelperError error;
        QString expected;
        // Whether the package stays in the run folder so that the user can install it by hand.
        bool kept;
    };
    // Two groups. An answer that turns the update down gets its own sentence and the package is
    // deleted. A helper that timed out or is not running has given no verdict, so the package is
    // kept and revealed in the file manager. A word without a sentence of its own, such as
    // "disk_full", is shown through the error's description.
    const Case cases[] = {
        { "untrusted", HelperError::refused("package_untrusted"),
            "That update was refused because it is not signed by Tessarivane.", false },
        { "unreadable signature", HelperError::refused("package_signature_unreadable"),
            "That update's signature could not be read, so it was refused.", false },
        { "wrong package", HelperError::refused("package_wrong_identifier"),
            "That package is not a Zarvo Client update, so it was refused.", false },
        { "not newer than the installed", HelperError::refused("package_not_newer"),
            "That update is not newer than the installed Zarvo Client, so it was refused.", false },
        { "version not vouched for", HelperError::refused("package_wrong_version"),
            "That update's signature does not vouch for its version, so it was refused.", false },
        { "no administrator allowed it", HelperError::refused("not_authorized"),
            "An administrator must allow this update. Ask one to install it, or to allow updates for your account.",
            false },
        { "link", HelperError::refused("symlink_redirect"),
            "The downloaded update was in an unexpected place and was refused.", false },
        { "unknown word", HelperError::refused("disk_full"),
            "The update could not be applied: " + HelperError::refused("disk_full").description(), false },
        { "helper timed out", HelperError::refused("helper_timeout"), {}, true },
        { "helper not running", HelperError::notRunning(), {}, true },
    };
    const QString kept = "The background service is not running, so Zarvo could not apply the update itself. The "
                         "update has been downloaded and revealed in the file manager — open it to install it, which "
                         "will also repair the background service.";
    m_tunnelUp = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so the list compared below holds what this install revealed and
        // nothing older.
        m_revealed.clear();
        m_helper.answer = std::unexpected(c.error);
        runInstall(manifest(lowerDigest(packageBytes())));
        EXPECT_EQ(m_controller->status(), UpdateStatus::failed(c.kept ? kept : c.expected));
        const QString package = QDir(AppPaths::run()).filePath("ZarvoClient-3.1.0.deb");
        EXPECT_EQ(QFile::exists(package), c.kept);
        EXPECT_EQ(m_revealed, c.kept ? QStringList { package } : QStringList());
        EXPECT_EQ(Preferences::value("vpn.reconnectAfterUpdate").toBool(), !c.kept);
    }
    EXPECT_TRUE(logText(AppPaths::errorLogFile())
                    .contains("The helper is unavailable; leaving ZarvoClient-3.1.0.deb for a manual install"));
}

// An administrator's apt upgrade while connected: the client makes way for the new program once dpkg has
// configured it, and the new one restores the tunnel. dpkg journals the unpacked state beside its status file
// until it ends, so the status file still names the old version while the program is replaced.
TEST_F(UpdateControllerTest, AnUpgradeFromOutsideRelaunchesIntoTheNewProgramAndRestoresTheTunnel)
{
    struct Case
    {
        const char* name;
        // What dpkg's status file names when the controller starts, which need not be the version
        // the program itself reports.
        QByteArray installedAtLaunch;
    };
    // The second row starts with a package version that differs from the build's. That difference
    // alone must not cause a relaunch: what counts is a change from the version found at launch.
    const Case cases[] = {
        { "the package of this build", AppConstants::appVersion().toUtf8() },
        { "a package versioned apart from the build", "2.9.0-1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so the second does not start with the program the first one
        // replaced.
        QTemporaryDir temporary;
        const QString folder = temporary.path();
        const QString program = folder + "/bin/ZarvoClient";
        const QString database = folder + "/dpkg";
        ASSERT_TRUE(Files::writeBytes("old", program));
        // Writes the smallest status file the test needs: one package, marked as installed, with
        // its version.
        const auto writeStatus = [&](const QByteArray& version) {
            ASSERT_TRUE(
                Files::writeBytes("Package: zarvo-client\nStatus: install ok installed\nVersion: " + version + "\n",
                    database + "/status"));
        };
        writeStatus(c.installedAtLaunch);
        // Held open as the kernel holds a running program, so its inode is not handed to a new file.
        QFile runningFile(program);
        ASSERT_TRUE(runningFile.open(QIODevice::ReadOnly));
        Installation installation { program, database, "zarvo-client" };
        // Points at the made-up program in place of the test's own executable, so replacing that
        // file looks like replacing the running program.
        installation.runningProgram = program;
        // A separate controller, tied to this row's installation. The two empty braces stand for
        // the install and reveal services, which an upgrade from outside does not use.
        UpdateController controller(UpdateController::Services {
                                        [] { return QString(); },
                                        [this] { return m_tunnelUp; },
                                        {},
                                        {},
                                        m_notifier,
                                    },
            installation);
        QSignalSpy relaunch(&controller, &UpdateController::relaunchRequested);
        // Starts as false, so the wait below can only end once the controller has set it.
        Preferences::setValue("vpn.reconnectAfterUpdate", false);
        m_tunnelUp = true;
        controller.watchInstalledProgram();
        // The version installed at launch is read before the upgrade begins, as at a real launch.
        controller.drainQueue();

        // dpkg unpacks a file under a ".dpkg-new" name and then renames it over the old one. The
        // same is done here, so the path changes to a new inode in one step.
        ASSERT_TRUE(Files::writeBytes("new", program + ".dpkg-new"));
        ASSERT_EQ(
            ::rename(QFile::encodeName(program + ".dpkg-new").constData(), QFile::encodeName(program).constData()), 0);
        ASSERT_TRUE(waitUntil([] { return Preferences::value("vpn.reconnectAfterUpdate").toBool(); }));
        // The program has been replaced, but the status file still names the old version, so it is
        // too early to relaunch.
        EXPECT_TRUE(relaunch.isEmpty());
        EXPECT_TRUE(std::ranges::any_of(notifications(), [](const NotificationRecord& record) {
            return record.message
                == "A new version of Zarvo Client is being installed on this computer. Zarvo closes and reopens to run "
                   "it once the installation finishes, and connects the VPN again.";
        }));
        // Only now does the status file name another version, which tells the controller that the
        // installation has finished.
        writeStatus("3.1.0-1");
        ASSERT_TRUE(waitForSignals(relaunch));
        // The signal carries the path of the program to start.
        EXPECT_EQ(relaunch.first().first().toString(), program);
        EXPECT_EQ(controller.status().kind, UpdateStatus::Kind::readyToRelaunch);
        const QList<NotificationRecord> records = notifications();
        EXPECT_TRUE(std::ranges::any_of(records, [](const NotificationRecord& record) {
            return record.message == "Zarvo Client 3.1.0-1 is installed. Zarvo is closing and reopening to run it.";
        }));
    }
}

TEST_F(UpdateControllerTest, Sha256ReadsWholeFilesInChunks)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty");
    const QString big = folder.filePath("big");
    ASSERT_TRUE(Files::writeBytes({}, empty));
    ASSERT_TRUE(Files::writeBytes(packageBytes(), big));
    // The well-known SHA-256 of no bytes at all: an empty file is a valid input with a digest of
    // its own.
    EXPECT_EQ(UpdateController::sha256(empty),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // Compared with a digest made over the whole array in one go, so a chunk lost, repeated or cut
    // short would show.
    EXPECT_EQ(UpdateController::sha256(big), lowerDigest(packageBytes()));
    // A file that cannot be opened gives no value, which keeps it apart from an empty file.
    EXPECT_FALSE(UpdateController::sha256(folder.filePath("missing")).has_value());
}

} // namespace
} // namespace zarvo::test
