/*
 * Exercises the stored settings and the open-at-login entry against real files. The fixture
 * replaces the clock and the login item before a test and takes the replacements out afterwards,
 * so its tests steer time with `advance()` and the system's answer through `item`, then look at
 * return values, stored values and log files. The tests outside the fixture need neither: they
 * parse text, read a settings file written by hand, or let XdgAutostartLoginItem write below
 * XDG_CONFIG_HOME.
 */
#include "ZarvoClient/Core/Preferences.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Counts status queries and answers from fields that a test sets, touching no files.
class RecordingLoginItem final : public LoginItem
{
public:
    LoginItemStatus status() const override
    {
        ++queries;
        return current;
    }
    std::expected<void, LoginItemError> registerApplication() override
    {
        // A failed registration returns before `current` changes, so the status stays what it was.
        if (failure)
            return std::unexpected(*failure);
        current = statusAfterRegister;
        return {};
    }
    std::expected<void, LoginItemError> unregisterApplication() override
    {
        current = LoginItemStatus::NotRegistered;
        return {};
    }

    mutable int queries = 0;
    LoginItemStatus current = LoginItemStatus::NotRegistered;
    // Lets a registration succeed while the status afterwards is something other than enabled, as
    // when the desktop wants approval.
    LoginItemStatus statusAfterRegister = LoginItemStatus::Enabled;
    std::optional<LoginItemError> failure;
};

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::bootstrap();
        // The callback reads `now` at each call, so a later `advance()` takes effect without
        // installing it again.
        Clock::setForTesting([this] { return now; });
        Preferences::setLoginItemForTesting(item);
    }
    void TearDown() override
    {
        // The callback captured `this`, so it has to go before the fixture is destroyed.
        Clock::setForTesting({});
        Preferences::setLoginItemForTesting(nullptr);
    }
    void advance(int ms) { now = now.addMSecs(ms); }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    std::shared_ptr<RecordingLoginItem> item = std::make_shared<RecordingLoginItem>();
};

} // namespace

TEST_F(PreferencesTest, launchAtLogin_asksTheSystemAtMostEveryTwoSeconds)
{
    item->current = LoginItemStatus::Enabled;
    EXPECT_TRUE(Preferences::launchAtLogin());
    EXPECT_EQ(item->queries, 1);

    item->current = LoginItemStatus::NotRegistered;
    advance(1000);
    EXPECT_TRUE(Preferences::launchAtLogin()) << "within 2 s the stored mirror answers";
    EXPECT_EQ(item->queries, 1);

    // Now 1999 ms since the query, the last millisecond at which the mirror still answers.
    advance(999);
    Preferences::launchAtLogin();
    EXPECT_EQ(item->queries, 1);

    // At exactly 2000 ms the system is asked again, and the new answer also replaces the stored
    // mirror.
    advance(1);
    EXPECT_FALSE(Preferences::launchAtLogin());
    EXPECT_EQ(item->queries, 2);
    EXPECT_EQ(Preferences::value("zarvo.launchAtLogin"), QVariant(false));
}

TEST_F(PreferencesTest, launchAtLogin_clockGoingBackwards_usesMirror)
{
    Preferences::launchAtLogin();
    // The age of the last answer is now -5000 ms. That still counts as recent, so no second query
    // follows.
    advance(-5000);
    Preferences::launchAtLogin();
    EXPECT_EQ(item->queries, 1);
}

TEST_F(PreferencesTest, setLaunchAtLogin_thenRead_asksAgain)
{
    Preferences::launchAtLogin();
    ASSERT_TRUE(Preferences::setLaunchAtLogin(true).has_value());
    // Setting may query the status itself, so the count is taken afterwards. The clock has not
    // moved, so one further query shows that setting ends the two-second wait.
    const int afterSet = item->queries;
    EXPECT_TRUE(Preferences::launchAtLogin());
    EXPECT_EQ(item->queries, afterSet + 1);
}

TEST_F(PreferencesTest, setLaunchAtLogin_requiresApproval_logsStoresFalseAndFails)
{
    // Registration itself succeeds here; only the status read afterwards shows that the entry will
    // not take effect, and that has to turn into a failure.
    item->statusAfterRegister = LoginItemStatus::RequiresApproval;
    const auto result = Preferences::setLaunchAtLogin(true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, LoginItemError::Code::switchedOff);
    EXPECT_EQ(result.error().description(),
        "Your desktop has Zarvo switched off in its startup applications. Turn it on there to open at login.");
    EXPECT_EQ(Preferences::value("zarvo.launchAtLogin"), QVariant(false));
    // Log writes finish in the background, so reading the file earlier could miss the line.
    Log::waitForPendingWrites();
    EXPECT_TRUE(test::fileContents(AppPaths::clientLogFile(), "<missing>")
                    .endsWith(" - Open-at-login enabled; the desktop reports requires approval in the desktop's "
                              "startup applications\n"));
}

TEST_F(PreferencesTest, setLaunchAtLogin_registrationFails_logsAndKeepsStoredValue)
{
    // Starts from true, so a failed attempt that reset the value to false would show.
    Preferences::setValue("zarvo.launchAtLogin", true);
    item->failure = LoginItemError { LoginItemError::Code::entryNotWritten, "Permission denied" };
    const auto enabling = Preferences::setLaunchAtLogin(true);
    ASSERT_FALSE(enabling.has_value());
    EXPECT_EQ(enabling.error(), item->failure);
    Log::waitForPendingWrites();
    EXPECT_TRUE(test::fileContents(AppPaths::errorLogFile(), "<missing>")
                    .endsWith(" - Could not enable open-at-login: Permission denied\n"));
    EXPECT_EQ(Preferences::value("zarvo.launchAtLogin"), QVariant(true));
}

TEST_F(PreferencesTest, autoConnect_onWritesOneFile_offWritesBoth)
{
    Preferences::setAutoConnect(true);
    EXPECT_EQ(test::fileContents(AppPaths::preferencesFile(), "<missing>"), "True");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::sconnFile()));
    EXPECT_TRUE(Preferences::autoConnect());

    Preferences::setAutoConnect(false);
    EXPECT_EQ(test::fileContents(AppPaths::preferencesFile(), "<missing>"), "False");
    EXPECT_EQ(test::fileContents(AppPaths::sconnFile(), "<missing>"), "False");
}

TEST_F(PreferencesTest, shouldAutoConnectThisLaunch_onlyOncePerBoot)
{
    Preferences::setAutoConnect(true);
    EXPECT_TRUE(Preferences::shouldAutoConnectThisLaunch());
    EXPECT_FALSE(Preferences::shouldAutoConnectThisLaunch());
}

TEST_F(PreferencesTest, shouldAutoConnectThisLaunch_flagOffStillUsesUpTheBoot)
{
    // Asked while auto-connect is off, the call answers false and still spends the boot, so
    // switching it on later in the same boot changes nothing.
    EXPECT_FALSE(Preferences::shouldAutoConnectThisLaunch());
    Preferences::setAutoConnect(true);
    EXPECT_FALSE(Preferences::shouldAutoConnectThisLaunch());
}

TEST(Preferences, bootTimeFromProcStat_table)
{
    EXPECT_EQ(Preferences::bootTimeFromProcStat("cpu 1 2 3\nbtime 1714565109\nprocesses 9\n"), 1714565109.0);
    // A missing line and an unreadable number both give 0.0, so a caller cannot tell them apart.
    EXPECT_EQ(Preferences::bootTimeFromProcStat("cpu 1 2 3\n"), 0.0);
    EXPECT_EQ(Preferences::bootTimeFromProcStat("btime nonsense\n"), 0.0);
}

TEST_F(PreferencesTest, transferSaveFolder_missingFolder_givesDownloads)
{
    Preferences::setValue("zarvo.transferSaveFolder", test::processRoot());
    EXPECT_EQ(Preferences::transferSaveFolder(), test::processRoot());
    Preferences::setValue("zarvo.transferSaveFolder", test::processRoot() + "/gone");
    EXPECT_TRUE(Preferences::transferSaveFolder().endsWith("/Downloads"));
}

TEST(Preferences, storedBooleansKeepTheirTypeAcrossRestarts)
{
    // A settings file as an earlier run left it.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tessarivane/Zarvo Client.json";
    // Written as raw JSON instead of through the setters, so each value has exactly the type
    // shown: a real boolean, a string and a date wrapped in an object.
    ASSERT_TRUE(Files::writeText(R"({"zarvo.systemBanners": false, "zarvo.widgets.alwaysVisible": "false",
                                     "vpn.sleepIntentAt": {"date": "2024-05-01T13:45:09.250"}})",
        file));
    EXPECT_FALSE(Preferences::systemBanners());
    EXPECT_TRUE(Preferences::widgetsAlwaysVisible()) << "a string is not a boolean";
    EXPECT_EQ(Preferences::sleepIntentRecordedAt(), QDateTime(QDate(2024, 5, 1), QTime(13, 45, 9, 250)));

    Preferences::setSleepIntentRecordedAt(std::nullopt);
    EXPECT_FALSE(Preferences::sleepIntentRecordedAt().has_value());
}

TEST_F(PreferencesTest, voskServer_trimsAndFallsBack)
{
    ASSERT_TRUE(Files::writeText("https://certs.example.org\n", AppPaths::voskServerFile()));
    EXPECT_EQ(Preferences::voskServer(), "https://certs.example.org");
    ASSERT_TRUE(Files::writeText("  \n", AppPaths::voskServerFile()));
    EXPECT_EQ(Preferences::voskServer(), "https://vosk.tessarivane.com");
    // These 5026 bytes start like a valid address, so length alone is what rules them out.
    ASSERT_TRUE(Files::writeBytes("https://certs.example.org/" + QByteArray(5000, 'x'), AppPaths::voskServerFile()));
    EXPECT_EQ(Preferences::voskServer(), "https://vosk.tessarivane.com") << "too long to be a URL";
}

// Shows two layers of escaping. Inside the quoted argument a quote, dollar sign, backtick or
// backslash gets a backslash in front, and then the desktop file doubles each backslash because
// the line is a string value. So `"` becomes `\"` and then `\\"`, and one backslash ends up as
// four. A percent sign is doubled because it would otherwise begin a field code.
TEST(XdgAutostartLoginItem, register_quotesTheProgramPathForTheExecKey)
{
    const struct
    {
        const char* path;
        const char* execLine; // nullptr: refused
    } cases[] = {
        { "/opt/Zarvo Client/bin/ZarvoClient", R"(Exec="/opt/Zarvo Client/bin/ZarvoClient")" },
        { "/opt/a\"b/ZarvoClient", R"(Exec="/opt/a\\"b/ZarvoClient")" },
        { "/opt/$HOME`id`/ZarvoClient", R"(Exec="/opt/\\$HOME\\`id\\`/ZarvoClient")" },
        { "/opt/back\\slash/ZarvoClient", R"(Exec="/opt/back\\\\slash/ZarvoClient")" },
        { "/opt/100%u/ZarvoClient", R"(Exec="/opt/100%%u/ZarvoClient")" },
        { "/opt/line\nType=Link/ZarvoClient", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Removes the previous case's entry, which would otherwise make the check for no file
        // fail.
        QFile::remove(XdgAutostartLoginItem::entryPath());
        const auto registered = XdgAutostartLoginItem(c.path).registerApplication();
        // A line break in the path would end the Exec line and let the rest be read as a key of
        // its own, here Type=Link, so registration refuses it and leaves no file.
        if (!c.execLine) {
            ASSERT_FALSE(registered.has_value());
            EXPECT_EQ(registered.error().code, LoginItemError::Code::unwritablePath);
            EXPECT_FALSE(QFileInfo::exists(XdgAutostartLoginItem::entryPath()));
            continue;
        }
        ASSERT_TRUE(registered.has_value());
        EXPECT_TRUE(test::fileContents(XdgAutostartLoginItem::entryPath(), "<missing>")
                        .contains("\n" + QByteArray(c.execLine) + "\n"))
            << test::fileContents(XdgAutostartLoginItem::entryPath(), "<missing>").toStdString();
    }
}

TEST(XdgAutostartLoginItem, registerAndUnregister_manageTheAutostartEntry)
{
    XdgAutostartLoginItem item("/opt/zarvo/bin/ZarvoClient");
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    ASSERT_TRUE(item.registerApplication().has_value());
    EXPECT_EQ(XdgAutostartLoginItem::entryPath(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/zarvo-client.desktop");
    EXPECT_TRUE(test::fileContents(XdgAutostartLoginItem::entryPath(), "<missing>")
                    .contains("\nExec=\"/opt/zarvo/bin/ZarvoClient\"\n"));
    EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
    // An entry that exists but is hidden counts as not registered; unregistering still has to
    // delete it.
    ASSERT_TRUE(Files::writeText("[Desktop Entry]\nHidden=true\n", XdgAutostartLoginItem::entryPath()));
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    ASSERT_TRUE(item.unregisterApplication().has_value());
    EXPECT_FALSE(QFileInfo::exists(XdgAutostartLoginItem::entryPath()));
}

// Whatever stands where the autostart folder or entry belongs decides the error.
TEST(XdgAutostartLoginItem, registerAndUnregister_nameWhatStoodInTheWay)
{
    using Code = LoginItemError::Code;
    const QString entry = XdgAutostartLoginItem::entryPath();
    const QString folder = QFileInfo(entry).absolutePath();
    const struct
    {
        const char* name;
        QString folderAt; // a folder made here first
        QString fileAt; // then a file written here
        bool registering;
        Code code;
    } cases[] = {
        { "a file where the autostart folder belongs", {}, folder, true, Code::folderNotCreated },
        { "a folder where the entry belongs", entry, {}, true, Code::entryNotWritten },
        { "a folder to remove where the entry belongs", entry, {}, false, Code::entryNotRemoved },
    };
    XdgAutostartLoginItem item("/opt/zarvo/bin/ZarvoClient");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a folder or a plain file at this path. Each call removes
        // one kind, so both are needed.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (!c.folderAt.isEmpty()) {
            // For the two entry cases this creates the autostart folder as well, so the only
            // obstacle is a folder at the entry's own path, which can be neither written nor
            // removed as a file.
            ASSERT_TRUE(QDir().mkpath(c.folderAt));
        }
        if (!c.fileAt.isEmpty()) {
            ASSERT_TRUE(Files::writeText("x", c.fileAt));
        }
        const auto result = c.registering ? item.registerApplication() : item.unregisterApplication();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_FALSE(result.error().description().isEmpty());
    }
}
