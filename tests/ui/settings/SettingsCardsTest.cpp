/*
 * Drives the settings cards through real widget clicks and checks what reaches disk, what the page
 * says and which services get called. A test first writes its starting values, then asks the
 * harness for a widget; that first request builds the page, which loads what is stored by then. A
 * click starts work that settle() drains before results are asserted. Results are read back from
 * the flag files, the stored settings, the recording fakes and the page's feedback. The
 * table-driven tests build a new harness per case, so one case's files and settings do not leak
 * into the next.
 */
#include "SettingsFakes.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/JsonSettingsFormat.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Features/Settings/NotificationsCard.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"
#include "ZarvoClient/UI/Features/Settings/StartupCard.h"
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace zarvo {
namespace {

using test::read;
using test::SettingsHarness;
using test::write;

using Bytes = std::optional<QByteArray>;
// Flag files are compared byte for byte, so the switches must write exactly these, in this
// capitalisation and with no newline.
const QByteArray yes = "True";
const QByteArray no = "False";

// Asks QSettings itself for the path, so the tests open or block the very file that this format,
// scope and pair of names resolve to on the running platform.
QString settingsFile()
{
    const test::TestsOwnReads own;
    return QSettings(
        jsonSettingsFormat(), QSettings::UserScope, QStringLiteral("Tessarivane"), QStringLiteral("Zarvo Client"))
        .fileName();
}

TEST(SettingsCardsTest, EachSwitchStoresItsSettingAndSaysSavedOnlyAfterTheWrite)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        const char* toggle;
        // An expected nullopt means the file must be absent, since read() gives nullopt when it
        // cannot open the path. Files left out of a case are not checked.
        std::map<QString, Bytes> files {};
        std::map<QString, QVariant> settings {};
        // Compared in every case, so leaving it empty asserts that no location call was made.
        QStringList locationCalls {};
        int bannerRequests = 0;
    };
    const QString prefs = AppPaths::preferencesFile();
    const QString sconn = AppPaths::sconnFile();
    const QString stats = AppPaths::statisticsFile();
    // The location and installed-applications switches sit in the details that are hidden while
    // statistics are off, so their cases start with the statistics flag stored as on.
    const auto statisticsOn = [] { write(AppPaths::statisticsFile(), "True"); };
    // The first two cases are not mirror images: switching auto-connect on leaves the connect flag
    // file unwritten, while switching it off writes False to both files.
    const std::vector<Case> cases {
        { "auto-connect on", {}, "autoConnect", { { prefs, yes }, { sconn, std::nullopt } } },
        { "auto-connect off",
            [] {
                // Both files start as True, so finding False in both afterwards shows that the
                // click wrote each of them.
                write(AppPaths::preferencesFile(), "True");
                write(AppPaths::sconnFile(), "True");
            },
            "autoConnect", { { prefs, no }, { sconn, no } } },
        { "statistics on", {}, "shareStatistics", { { stats, yes } }, {},
            { "requestAuthorization", "startIfPermitted" } },
        { "statistics off", statisticsOn, "shareStatistics", { { stats, no } }, {}, { "stop" } },
        { "location on", statisticsOn, "shareLocation", { { stats, yes } }, { { "stats.location", true } },
            { "requestAuthorization", "startIfPermitted" } },
        { "location off",
            [] {
                write(AppPaths::statisticsFile(), "True");
                test::store(QStringLiteral("stats.location"), true);
            },
            "shareLocation", {}, { { "stats.location", false } }, { "stop" } },
        { "installed applications on", statisticsOn, "shareInstalledApps", {}, { { "stats.installedApps", true } } },
        { "banners off", {}, "systemBanners", {}, { { "zarvo.systemBanners", false } } },
        { "banners on", [] { test::store(QStringLiteral("zarvo.systemBanners"), false); }, "systemBanners", {},
            { { "zarvo.systemBanners", true } }, {}, 1 },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SettingsHarness fixture;
        // Must run before find(), which builds the page and loads the stored values. A value
        // written later would not be the switch's starting position.
        if (entry.before)
            entry.before();
        auto* toggle = fixture.find<QCheckBox>(QString::fromLatin1(entry.toggle));
        ASSERT_NE(toggle, nullptr);
        const bool was = toggle->isChecked();
        toggle->click();
        // The write is asked for by the click but finishes later; the bytes and the feedback can
        // be relied on only once it has been drained.
        fixture.settle();

        EXPECT_EQ(toggle->isChecked(), !was);
        for (const auto& [path, bytes] : entry.files) {
            EXPECT_EQ(read(path), bytes) << path.toStdString();
        }
        for (const auto& [key, value] : entry.settings) {
            EXPECT_EQ(test::stored(key), value) << key.toStdString();
        }
        // Recording begins with the harness, so calls made while the page opens count too:
        // "statistics off" opens with statistics on and still expects nothing but stop.
        EXPECT_EQ(fixture.location.calls, entry.locationCalls);
        EXPECT_EQ(fixture.bannerRequests, entry.bannerRequests);
        EXPECT_EQ(fixture.feedback(), (SettingsPageState::Feedback { QStringLiteral("Saved"), false }));
    }
}

TEST(SettingsCardsTest, OpeningThePageWritesNothing)
{
    SettingsHarness h;
    // The odd spacing and lower case are deliberate: a page that wrote the value back in its own
    // form would turn these bytes into True.
    write(AppPaths::statisticsFile(), " yes\n");
    h.page().show();
    h.settle();
    // Flag files that were absent must stay absent, and the statistics file must keep its bytes
    // untouched.
    for (const QString& file : test::flagFiles())
        EXPECT_EQ(read(file), file == AppPaths::statisticsFile() ? Bytes(" yes\n") : std::nullopt)
            << file.toStdString();
    // Reading the login item keeps its mirror; nothing else is stored.
    const test::TestsOwnReads own;
    EXPECT_EQ(QSettings(settingsFile(), jsonSettingsFormat()).allKeys(), QStringList { "zarvo.launchAtLogin" });
    EXPECT_FALSE(h.feedback().has_value());
}

// A folder where the file should be: no write succeeds there, not even as root.
void block(const QString& path)
{
    const test::TestsOwnReads own;
    // A regular file has to go first, because mkpath fails where a file already holds the name.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
}

// Each case blocks one target and then clicks. The switch must return to its earlier position, the
// error text must show, and the services behind the switch must not be called.
TEST(SettingsCardsTest, AFailedWriteShowsTheErrorLineAndPutsTheSwitchBack)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        const char* toggle;
    };
    const std::vector<Case> cases {
        { "auto-connect", [] { block(AppPaths::preferencesFile()); }, "autoConnect" },
        // The launch's connect flag is part of switching off.
        { "auto-connect off",
            [] {
                // Auto-connect starts on and its own file stays writable; blocking just the
                // connect flag proves that a failure in the second file alone undoes the switch.
                write(AppPaths::preferencesFile(), "True");
                block(AppPaths::sconnFile());
            },
            "autoConnect" },
        { "statistics", [] { block(AppPaths::statisticsFile()); }, "shareStatistics" },
        { "banners", [] { block(settingsFile()); }, "systemBanners" },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SettingsHarness fixture;
        entry.before();
        auto* toggle = fixture.find<QCheckBox>(QString::fromLatin1(entry.toggle));
        ASSERT_NE(toggle, nullptr);
        const bool was = toggle->isChecked();
        toggle->click();
        fixture.settle();

        EXPECT_EQ(toggle->isChecked(), was);
        EXPECT_EQ(fixture.feedback(), (SettingsPageState::Feedback { SettingsParts::notSavedText(), true }));
        // Switching statistics on would ask for location after a good write, so the empty list
        // shows that the call depends on the write succeeding.
        EXPECT_TRUE(fixture.location.calls.isEmpty());
        EXPECT_EQ(fixture.bannerRequests, 0);
        const test::TestsOwnReads own;
        // The harness clears flag files with QFile::remove, which does not delete folders, so a
        // folder left here would block the next case as well. Where a path holds a regular file or
        // nothing, removeRecursively leaves it as it is.
        QDir(AppPaths::preferencesFile()).removeRecursively();
        QDir(AppPaths::sconnFile()).removeRecursively();
        QDir(AppPaths::statisticsFile()).removeRecursively();
        QDir(settingsFile()).removeRecursively();
    }
}

// The login item can accept a registration and still not be enabled, so the switch follows the
// status afterwards, not the click. With RequiresApproval the registration call succeeds, yet the
// page shows an error and the switch ends off.
TEST(SettingsCardsTest, OpenAtLoginReportsWhatTheSystemDidAndShowsItsState)
{
    struct Case
    {
        const char* name;
        LoginItemStatus before;
        LoginItemStatus afterRegistering;
        // When set, the fake returns this error and leaves its status alone, so afterRegistering
        // has no effect: "entry not written" stays NotRegistered although Enabled is scripted.
        std::optional<LoginItemError> refusal;
        SettingsPageState::Feedback feedback;
        bool shownOn;
    };
    const std::vector<Case> cases {
        { "switched on", LoginItemStatus::NotRegistered, LoginItemStatus::Enabled, {},
            { QStringLiteral("Zarvo will open at login"), false }, true },
        { "held for approval", LoginItemStatus::NotRegistered, LoginItemStatus::RequiresApproval, {},
            { LoginItemError { LoginItemError::Code::switchedOff, {} }.description(), true }, false },
        { "entry not written", LoginItemStatus::NotRegistered, LoginItemStatus::Enabled,
            LoginItemError { LoginItemError::Code::entryNotWritten, QStringLiteral("disk full") },
            { LoginItemError { LoginItemError::Code::entryNotWritten, QStringLiteral("disk full") }.description(),
                true },
            false },
        { "switched off", LoginItemStatus::Enabled, LoginItemStatus::Enabled, {}, { QStringLiteral("Saved"), false },
            false },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SettingsHarness fixture;
        // Scripted before find() builds the page, since the switch's first position comes from
        // this status.
        fixture.loginItem->current = entry.before;
        fixture.loginItem->afterRegistering = entry.afterRegistering;
        fixture.loginItem->refusal = entry.refusal;
        auto* toggle = fixture.find<QCheckBox>(QStringLiteral("openAtLogin"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->isChecked(), entry.before == LoginItemStatus::Enabled);
        toggle->click();
        fixture.settle();
        EXPECT_EQ(fixture.feedback(), entry.feedback);
        EXPECT_EQ(toggle->isChecked(), entry.shownOn);
    }
}

TEST(SettingsCardsTest, TheOneTimeCodeWarningFollowsTheSelectedProfile)
{
    SettingsHarness h;
    auto* warning = h.find<QWidget>(QStringLiteral("oneTimeCodeWarning"));
    auto* text = h.find<QLabel>(QStringLiteral("oneTimeCodeWarningText"));
    ASSERT_TRUE(warning && text);
    EXPECT_TRUE(warning->isHidden());

    // Puts the profile in the scripted payload and loads it through the model. The page already
    // exists, so the warning has to follow the change on the same widgets.
    const auto select = [&h](std::optional<ProfileRecord> profile) {
        h.harness.services.edit([&](auto& script) { script.payload.selectedProfile = profile; });
        h.harness.loadStartupPayload();
    };
    ProfileRecord office = test::profileAt(QStringLiteral("/profiles/office.ovpn"), true);
    // The text is expected to say "office", so the file's extension is dropped when the profile is
    // named by its file.
    office.profile = QStringLiteral("office.ovpn");
    select(office);
    EXPECT_FALSE(warning->isHidden());
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("office needs a one-time code, so Zarvo cannot connect it")))
        << text->text().toStdString();

    // Once a name is set, it takes the place of the file name in the text.
    office.name = QStringLiteral("Head office");
    select(office);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Head office needs a one-time code")));

    // The profile stays selected and just its need for a code goes away, which alone must hide the
    // warning.
    office.requiresMFA = false;
    select(office);
    EXPECT_TRUE(warning->isHidden());
    select(std::nullopt);
    EXPECT_TRUE(warning->isHidden());
}

TEST(SettingsCardsTest, TheBannerSubtitleFollowsTheSwitch)
{
    SettingsHarness h;
    auto* card = h.page().findChild<NotificationsCard*>();
    ASSERT_NE(card, nullptr);
    // No banner setting is stored yet, so this is the subtitle for the default, which is on.
    EXPECT_EQ(card->card()->subtitle(), QStringLiteral("In the app and on this computer"));
    h.find<QCheckBox>(QStringLiteral("systemBanners"))->click();
    h.settle();
    EXPECT_EQ(card->card()->subtitle(), QStringLiteral("In the app only"));
}

TEST(SettingsCardsTest, AChosenSaveFolderIsStoredAndACancelChangesNothing)
{
    SettingsHarness h;
    // The folder the dialog answers with; making and removing it is the test's own work.
    auto chosen = [] {
        // The guard lives in the lambda so that it ends before the page is built; held longer, it
        // would also cover the page's own file access.
        const test::TestsOwnReads own;
        return std::make_unique<QTemporaryDir>();
    }();
    ASSERT_TRUE(chosen->isValid());
    const QString before = h.page().state().values.saveFolder;

    // An empty answer stands for the dialog being cancelled.
    TransferFileDialog::setNextAnswer(std::nullopt);
    h.find<QPushButton>(QStringLiteral("changeSaveFolder"))->click();
    h.settle();
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("saveFolder"))->toolTip(), before);
    // An invalid QVariant means the key was never stored, which differs from the default folder
    // having been written.
    EXPECT_FALSE(test::stored(QStringLiteral("zarvo.transferSaveFolder")).isValid());
    EXPECT_FALSE(h.feedback().has_value());

    TransferFileDialog::setNextAnswer(chosen->path());
    h.find<QPushButton>(QStringLiteral("changeSaveFolder"))->click();
    h.settle();
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("saveFolder"))->toolTip(), chosen->path());
    EXPECT_EQ(test::stored(QStringLiteral("zarvo.transferSaveFolder")).toString(), chosen->path());
    EXPECT_EQ(h.page().state().values.saveFolder, chosen->path());
    EXPECT_EQ(h.feedback(), (SettingsPageState::Feedback { QStringLiteral("Saved"), false }));
    const test::TestsOwnReads own;
    // Removed by hand while the guard is alive. Left to the end of the scope, the guard would go
    // first, being declared last, and the folder would be deleted without it.
    chosen.reset();
}

TEST(SettingsCardsTest, TheDetailSwitchesShowOnlyWithStatisticsAndKeepTheirValues)
{
    SettingsHarness h;
    // The harness constructor clears the settings, so this has to come after it, yet before find()
    // builds the page.
    test::store(QStringLiteral("stats.location"), true);
    auto* details = h.find<QWidget>(QStringLiteral("statisticsDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isHidden());

    h.find<QCheckBox>(QStringLiteral("shareStatistics"))->click();
    h.settle();
    EXPECT_FALSE(details->isHidden());
    // The switch shows the value stored before statistics were turned on, so revealing the details
    // does not reset it.
    EXPECT_TRUE(h.find<QCheckBox>(QStringLiteral("shareLocation"))->isChecked());
    h.find<QCheckBox>(QStringLiteral("shareStatistics"))->click();
    h.settle();
    EXPECT_TRUE(details->isHidden());
    // Turning statistics off hides the details but must leave the stored choice for the next time.
    EXPECT_EQ(test::stored(QStringLiteral("stats.location")), QVariant(true));
}

} // namespace
} // namespace zarvo
