/*
 * Runs LaunchAutoConnect::run to completion on the test's own thread, with a fake for the services
 * it asks and a clock that the wait itself moves, so waits of many seconds cost no real time. A
 * test sets fields on the fake, calls run, then reads the outcome from the recorded connect calls,
 * the warnings, the log files and the events on the shared bus. Preferences and accounts are
 * process-wide rather than part of the fake, so the fixture and the table loop put them back to a
 * state that allows connecting before changing anything.
 */
#include "ZarvoClient/Backend/Wiring/LaunchAutoConnect.h"

#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tunnel, the channel and the extension as a test sets them; the tower and the extension may come
// up at a moment of the test's clock, which moves only as far as the next such change (or the wait's deadline):
// the wake a push or the channel's opening gives.
class FakeLaunch final : public AutoConnectServices
{
public:
    std::optional<ProfileRecord> profile;
    NEVPNStatus status = NEVPNStatus::disconnected;
    // Offsets from start, not from now: 0s is up from the first question, and an empty value never
    // comes up.
    std::optional<Clock::duration> towerUpAfter = 0s;
    std::optional<Clock::duration> extensionUpAfter = 0s;
    std::optional<Clock::duration> tunnelUpAfter;
    // A default std::expected<void, …> holds success, so connect() succeeds unless a test stores
    // an error here.
    std::expected<void, BackendConnectError> connectResult;
    QList<ProfileRecord> connected;

    // Has to stay above now, whose initialiser reads it; members are initialised in declaration
    // order.
    Clock::time_point start {};
    Clock::time_point now = start;
    // The lambdas hold this object's address, so the clock of a copied FakeLaunch would still read
    // and move the original.
    LaunchClock clock { [this] { return now; }, [this](Clock::time_point deadline) { now = nextChange(deadline); },
        [] { return false; } };

    // Finds the earliest change still ahead, capped by the deadline. With changes at 40 s and 12 s
    // and a later deadline, calls from 0 s land on 12 s, then 40 s, then the deadline.
    Clock::time_point nextChange(Clock::time_point deadline) const
    {
        Clock::time_point next = deadline;
        for (const std::optional<Clock::duration>& after : { towerUpAfter, extensionUpAfter, tunnelUpAfter }) {
            // Strictly later than now: a change already reached would otherwise be returned again
            // and the clock would stand still.
            if (after && start + *after > now)
                next = std::min(next, start + *after);
        }
        return next;
    }

    std::optional<ProfileRecord> selectedProfile() override { return profile; }
    NEVPNStatus tunnelStatus() override
    {
        // The condition is the whole && expression. Once tunnelUpAfter is reached the answer is
        // connected whatever status holds; before that, or with it empty, status decides.
        return tunnelUpAfter && now - start >= *tunnelUpAfter ? NEVPNStatus::connected : status;
    }
    // The >= pairs with the strict comparison in nextChange: a clock that lands exactly on the
    // change already sees it.
    bool towerReachable() override { return towerUpAfter && now - start >= *towerUpAfter; }
    bool extensionApproved() override { return extensionUpAfter && now - start >= *extensionUpAfter; }
    std::expected<void, BackendConnectError> connect(const ProfileRecord& given) override
    {
        // Recorded before the result is returned, so a refused attempt counts as well.
        connected.append(given);
        return connectResult;
    }
    Notifier& notifier() override { return told; }

    QStringList warnings() const
    {
        QStringList messages;
        for (const NotificationRecord& record : told.all())
            if (record.severity == Severity::warning)
                messages.append(record.message);
        return messages;
    }

    RecordingNotifier told;
};

// Leaves name unset; the tests then expect the log to call this profile "office". Needs AppPaths
// to be bootstrapped, since the path is built from the config directory.
ProfileRecord officeProfile()
{
    ProfileRecord profile;
    profile.profile = QStringLiteral("office.ovpn");
    profile.path = AppPaths::config() + QStringLiteral("/office.ovpn");
    return profile;
}

// Waits for queued log writes first, or a line just logged could be missing from the file. A
// failed read becomes empty text, so a contains() check on it simply fails.
QString logText(const QString& path)
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(Files::readBytes(path, 1 << 20).value_or(QByteArray()));
}

class LaunchAutoConnectTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so tests can rely on the saved
    // account.
    void SetUp() override
    {
        AppPaths::bootstrap();
        Preferences::setAutoConnect(true);
        ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws", std::nullopt));
        launch.profile = officeProfile();
    }

    FakeLaunch launch;
};

TEST_F(LaunchAutoConnectTest, decisionTable)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeLaunch&)> arrange;
        QString skipped; // client log only
        QString blocked; // error log and a warning
    };
    // Each row fills exactly one of skipped and blocked, and the empty one tells the loop which
    // log to read and whether to expect a warning. The reasons all differ, so a line logged for
    // one row can't satisfy another.
    const Case cases[] = {
        { "auto-connect off", [](FakeLaunch&) { Preferences::setAutoConnect(false); },
            QStringLiteral("auto-connect is off"), {} },
        { "tunnel already up", [](FakeLaunch& l) { l.status = NEVPNStatus::connected; },
            QStringLiteral("the tunnel is already up"), {} },
        { "no account", [](FakeLaunch&) { ASSERT_TRUE(Accounts::remove("ann@acme.com", "acme")); }, {},
            QStringLiteral("the account no longer exists on this computer") },
        { "revoked", [](FakeLaunch&) { ASSERT_TRUE(Accounts::setRevoked(true, "ann@acme.com", "acme")); }, {},
            QStringLiteral("this device's access has been revoked") },
        { "tower never reachable", [](FakeLaunch& l) { l.towerUpAfter.reset(); }, {},
            QStringLiteral("the control tower is unreachable") },
        { "no profile", [](FakeLaunch& l) { l.profile.reset(); }, {},
            QStringLiteral("there is no VPN profile to connect with") },
        { "one-time code", [](FakeLaunch& l) { l.profile->requiresMFA = true; }, {},
            QStringLiteral("that profile needs a one-time code, which only you can enter") },
        { "extension never approved", [](FakeLaunch& l) { l.extensionUpAfter.reset(); }, {},
            QStringLiteral("the tunnel service has not been switched on yet") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows switch off the preference, remove the account or revoke it, and those changes
        // outlive the row's fake. All three are undone here so that each row differs from a
        // connectable launch only by its own arrange step.
        FakeLaunch fake;
        fake.profile = officeProfile();
        Preferences::setAutoConnect(true);
        ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws", std::nullopt));
        ASSERT_TRUE(Accounts::setRevoked(false, "ann@acme.com", "acme"));
        // An ASSERT failing inside arrange returns from that lambda only: the failure is recorded,
        // but the row still runs.
        c.arrange(fake);
        const QStringList warningsBefore = fake.warnings();

        LaunchAutoConnect::run(fake, false, fake.clock);
        EXPECT_TRUE(fake.connected.isEmpty());
        const QString reason = c.skipped.isEmpty() ? c.blocked : c.skipped;
        const QString line = QStringLiteral("launch; not connecting — ") + reason;
        EXPECT_TRUE(logText(c.skipped.isEmpty() ? AppPaths::errorLogFile() : AppPaths::clientLogFile()).contains(line));
        // Takes the front of the list, as many entries as were added by the run; with no warnings
        // beforehand that is the whole list.
        const QStringList raised = fake.warnings().mid(0, fake.warnings().size() - warningsBefore.size());
        if (c.skipped.isEmpty())
            EXPECT_EQ(raised, QStringList { QStringLiteral("Zarvo did not connect automatically: ") + reason + "." });
        else
            EXPECT_TRUE(raised.isEmpty());
    }
}

TEST_F(LaunchAutoConnectTest, blockedBeforeTheWait_doesNotWait)
{
    launch.profile->requiresMFA = true;
    LaunchAutoConnect::run(launch, false, launch.clock);
    EXPECT_EQ(launch.now, launch.start);
}

TEST_F(LaunchAutoConnectTest, waitsForTheChannelAndTheExtension_thenConnects_andClearsTheWaitingText)
{
    QList<std::optional<QString>> waiting;
    bool refreshedBeforeWaiting = false;
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        // Each refresh overwrites the flag, so one that arrives after the waiting text turns it
        // false; it stays true only if the refreshes all came first.
        if (std::holds_alternative<AppEvents::refreshAppVariables>(event))
            refreshedBeforeWaiting = waiting.isEmpty();
        if (const auto* text = std::get_if<AppEvents::autoConnectWaiting>(&event))
            waiting.append(text->text);
    });
    // At 12 s the extension is approved but the tower is still down, so the wait has to go on to
    // 40 s, where both are up.
    launch.towerUpAfter = 40s;
    launch.extensionUpAfter = 12s;

    LaunchAutoConnect::run(launch, false, launch.clock);
    ASSERT_EQ(launch.connected.size(), 1);
    EXPECT_EQ(launch.connected.first(), officeProfile());
    // At the channel's opening, not a pass of a timer later.
    EXPECT_EQ(launch.now - launch.start, 40s);
    const QString client = logText(AppPaths::clientLogFile());
    EXPECT_TRUE(client.contains(QStringLiteral("launch; auto-connecting to office")));
    EXPECT_TRUE(client.contains(QStringLiteral("launch; auto-connect requested successfully")));
    EXPECT_TRUE(launch.warnings().isEmpty());

    // Polls instead of comparing at once, which allows for events delivered after run has
    // returned. The second entry is the empty text that clears the first.
    ASSERT_TRUE(test::waitUntil([&] { return waiting.size() == 2; }));
    EXPECT_EQ(waiting,
        (QList<std::optional<QString>> {
            QStringLiteral("Waiting for the network before connecting automatically…"), std::nullopt }));
    EXPECT_TRUE(refreshedBeforeWaiting);
}

TEST_F(LaunchAutoConnectTest, towerNeverUp_givesUpAfterTheLimit_andStillClearsTheWaitingText)
{
    // Starts with a value because the final check is for an empty one: only an event carrying
    // std::nullopt can satisfy it.
    std::optional<QString> lastWaiting = QStringLiteral("unset");
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* text = std::get_if<AppEvents::autoConnectWaiting>(&event))
            lastWaiting = text->text;
    });
    launch.towerUpAfter.reset();

    LaunchAutoConnect::run(launch, false, launch.clock);
    // With the tower never up and the extension up since 0 s, nextChange finds nothing ahead and
    // goes straight to the deadline, so the elapsed time is the limit exactly.
    EXPECT_EQ(launch.now - launch.start, LaunchAutoConnect::networkWait);
    EXPECT_TRUE(launch.connected.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !lastWaiting; }));
}

TEST_F(LaunchAutoConnectTest, restoringAfterAnUpdate_connectsWithTheSwitchOff)
{
    // The same preference makes a run with false skip, as the table's first row shows; true as the
    // second argument overrides it and changes the log wording to "restoring to".
    Preferences::setAutoConnect(false);
    launch.profile->name = QStringLiteral("Office VPN");
    LaunchAutoConnect::run(launch, true, launch.clock);
    EXPECT_EQ(launch.connected.size(), 1);
    EXPECT_TRUE(logText(AppPaths::clientLogFile()).contains(QStringLiteral("launch; restoring to Office VPN")));
}

TEST_F(LaunchAutoConnectTest, tunnelUpDuringTheWait_endsWithoutConnecting)
{
    // The tower stays down, so only the tunnel's change at 3 s can end this wait early. That
    // ending counts as a skip, written to the client log without a warning, and not as an
    // unreachable tower.
    launch.towerUpAfter.reset();
    launch.tunnelUpAfter = 3s;
    LaunchAutoConnect::run(launch, false, launch.clock);
    EXPECT_TRUE(launch.connected.isEmpty());
    EXPECT_TRUE(launch.warnings().isEmpty());
    EXPECT_TRUE(logText(AppPaths::clientLogFile())
                    .contains(QStringLiteral("launch; not connecting — the tunnel is already up")));
}

TEST_F(LaunchAutoConnectTest, connectFailure_isLoggedAndRaised)
{
    // Nothing else in the fixture blocks the launch, so run gets as far as connect() and receives
    // this error. The log and the warning share its description but open differently.
    launch.connectResult = std::unexpected(BackendConnectError {
        BackendConnectError::Code::connectFailed, ConnectError { ConnectError::Code::configMissing, std::nullopt } });
    LaunchAutoConnect::run(launch, false, launch.clock);
    const QString description = QStringLiteral("The configuration file for this profile is missing.");
    EXPECT_TRUE(logText(AppPaths::errorLogFile()).contains(QStringLiteral("Auto-connect failed: ") + description));
    EXPECT_EQ(
        launch.warnings(), QStringList { QStringLiteral("Zarvo could not connect automatically: ") + description });
}

TEST_F(LaunchAutoConnectTest, quittingDuringTheWait_endsItSilently)
{
    bool quitting = false;
    launch.towerUpAfter.reset();
    // The quit wakes the wait 5 s in.
    launch.clock.waitForChange = [&](Clock::time_point) {
        launch.now += 5s;
        quitting = true;
    };
    launch.clock.quitting = [&] { return quitting; };
    LaunchAutoConnect::run(launch, false, launch.clock);
    // Each wait adds 5 s, so a second one would reach 10 s and fail: the quit must be noticed
    // after the first.
    EXPECT_LT(launch.now - launch.start, 10s);
    EXPECT_TRUE(launch.connected.isEmpty());
    EXPECT_TRUE(launch.warnings().isEmpty());
}

} // namespace
} // namespace zarvo
