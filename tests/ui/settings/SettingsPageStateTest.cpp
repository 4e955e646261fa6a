/*
 * Checks the state behind the settings page without any widgets: the values it loads and how long
 * its feedback lasts. Loading finishes some time after construction, so the fixture waits for it
 * before handing the values out. Feedback runs on a test clock, which lets the countdowns be
 * checked to the millisecond without real waiting.
 */
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "GuiThreadReads.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::TestClock;

class SettingsPageStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const test::TestsOwnReads own;
        AppPaths::bootstrap();
        // Removed so that each test starts from the defaults for a missing file.
        for (const QString& file :
            { AppPaths::preferencesFile(), AppPaths::statisticsFile(), AppPaths::autoUpdateFile() })
            QFile::remove(file);
        Preferences::removeDomain();
    }

    // The values a new page's state reads.
    SettingsFiles::Values read()
    {
        // A new state is built on each call, so files changed between two calls are read again.
        const SettingsPageState state(files);
        // Not an ASSERT, because those can be used only in functions that return void.
        EXPECT_TRUE(test::waitUntil([&state] { return state.isLoaded(); }));
        return state.values;
    }

    SettingsFiles files;

    static void write(const QString& path, const QByteArray& bytes)
    {
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes are flushed when the QFile goes out of scope and closes, before the caller
        // goes on.
        file.write(bytes);
    }
};

TEST_F(SettingsPageStateTest, StartingValuesComeFromTheFlagFilesAndSettings)
{
    {
        const SettingsFiles::Values missing = read();
        EXPECT_FALSE(missing.autoConnect);
        EXPECT_FALSE(missing.shareStatistics);
        // With nothing stored, updates and banners count as on while auto-connect and statistics
        // count as off.
        EXPECT_TRUE(missing.autoUpdate);
        EXPECT_TRUE(missing.systemBanners);
        EXPECT_EQ(missing.saveFolder, QDir::homePath() + QStringLiteral("/Downloads"));
    }
    // Surrounding blanks and letter case are ignored, so this reads as on. The word "enabled"
    // below is not recognised and reads as off.
    write(AppPaths::preferencesFile(), "  YES \n");
    write(AppPaths::statisticsFile(), "enabled");
    write(AppPaths::autoUpdateFile(), "False");
    {
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.systemBanners"), false);
        Preferences::setValue(QStringLiteral("stats.location"), true);
    }
    const SettingsFiles::Values written = read();
    EXPECT_TRUE(written.autoConnect);
    EXPECT_FALSE(written.shareStatistics);
    EXPECT_FALSE(written.autoUpdate);
    EXPECT_FALSE(written.systemBanners);
    // A detail keeps its stored value even while statistics themselves read as off.
    EXPECT_TRUE(written.shareLocation);
    EXPECT_FALSE(written.shareInstalledApps);
}

TEST_F(SettingsPageStateTest, EachFeedbackLastsItsOwnCountdownAndAnEarlierOneNeverClearsALaterText)
{
    TestClock clock;
    SettingsPageState state(files, clock);
    state.show(QStringLiteral("Saved"));
    EXPECT_EQ(state.feedback(), (SettingsPageState::Feedback { QStringLiteral("Saved"), false }));

    clock.advance(1s);
    state.show(QStringLiteral("Could not save"), true);
    clock.advance(1500ms);
    // The first countdown has ended; the error came up only 1.5 s ago, and an error stays longer.
    EXPECT_EQ(state.feedback(), (SettingsPageState::Feedback { QStringLiteral("Could not save"), true }));
    // The error came up at 1 s and the clock stands at 2.5 s, so 1.5 s of its time is spent. This
    // step stops 1 ms short of its end, and the next one reaches it.
    clock.advance(SettingsPageState::errorFeedbackDuration - 1500ms - 1ms);
    EXPECT_EQ(state.feedback(), (SettingsPageState::Feedback { QStringLiteral("Could not save"), true }));
    clock.advance(1ms);
    EXPECT_FALSE(state.feedback().has_value());

    // A message shown after the line has emptied gets a full countdown of its own.
    state.show(QStringLiteral("Saved again"));
    clock.advance(SettingsPageState::feedbackDuration);
    EXPECT_FALSE(state.feedback().has_value());
}

} // namespace
} // namespace zarvo
