/*
 * Checks the VPN session as a plain value, then as a value shared between threads and announced on
 * the event bus. The value tests cover how attempts and tunnel changes move the phase, and how the
 * elapsed time is shown and timed. PublishedVPNSession takes each change as a function passed to
 * `update()`, and an event follows only if the session really differs afterwards. The last tests
 * cover the status record and the generation tokens, which work apart from the session.
 */
#include "ZarvoClient/Core/VPNSession.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/GenerationGate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zarvo;

TEST(VPNSession, fresh_reportsIdleDefaults)
{
    const VPNSession session;
    EXPECT_EQ(session.phase, VPNPhase::idle);
    EXPECT_FALSE(session.isConnected());
    EXPECT_FALSE(session.isConnecting());
    EXPECT_EQ(session.interfaceName, "tun0");
    EXPECT_TRUE(session.profileName.isEmpty());
    EXPECT_TRUE(session.commonName.isEmpty());
    EXPECT_TRUE(session.logPath.isEmpty());
}

TEST(VPNSession, end_resetsSessionFacts)
{
    // Starts from each phase, because ending has to drop an attempt, a tunnel or both, and has to
    // be harmless when already idle.
    for (const VPNPhase phase : { VPNPhase::connecting, VPNPhase::connected, VPNPhase::reconnecting, VPNPhase::idle }) {
        SCOPED_TRACE(static_cast<int>(phase));
        VPNSession session;
        session.phase = phase;
        session.bytesSent = 10;
        session.bytesReceived = 20;
        session.profileName = "office";
        session.end();
        EXPECT_EQ(session.phase, VPNPhase::idle);
        EXPECT_FALSE(session.isConnected());
        EXPECT_FALSE(session.isConnecting());
        EXPECT_EQ(session.bytesSent, 0);
        EXPECT_EQ(session.bytesReceived, 0);
        EXPECT_EQ(session.profileName, "office");
    }
}

// An attempt and a tunnel seen up are independent facts; the phase keeps both.
TEST(VPNSession, transitions_table)
{
    using P = VPNPhase;
    // Read the phase as two yes-or-no facts: idle has neither, connecting has an attempt,
    // connected has a tunnel, reconnecting has both. Each setter changes one fact and keeps the
    // other. So a tunnel coming up while connecting gives reconnecting, and the phase becomes
    // connected only when `setAttempting(false)` follows.
    struct Case
    {
        P from;
        bool attempting;
        P afterAttempt;
        bool up;
        P afterTunnel;
    } cases[] = {
        { P::idle, true, P::connecting, true, P::connected },
        { P::idle, false, P::idle, false, P::idle },
        { P::connecting, true, P::connecting, true, P::reconnecting },
        { P::connecting, false, P::idle, false, P::connecting },
        { P::connected, true, P::reconnecting, true, P::connected },
        { P::connected, false, P::connected, false, P::idle },
        { P::reconnecting, true, P::reconnecting, true, P::reconnecting },
        { P::reconnecting, false, P::connected, false, P::connecting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        // Two sessions start from the same phase, so the attempt's change cannot leak into the
        // tunnel's check.
        VPNSession attempt;
        attempt.phase = c.from;
        attempt.setAttempting(c.attempting);
        EXPECT_EQ(attempt.phase, c.afterAttempt);
        VPNSession tunnel;
        tunnel.phase = c.from;
        tunnel.setTunnelUp(c.up);
        EXPECT_EQ(tunnel.phase, c.afterTunnel);
    }
}

// The shown time and the wait until it next turns: the next tick lands on the session's own second, wherever the
// clock is within it.
TEST(VPNSession, sessionTime_andItsNextTurn_table)
{
    // The start lies 250 ms into a clock second, so the shown time turns at .250 of each second. A
    // wait computed to the next whole clock second would fail these cases.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'250, Qt::UTC);
    struct Case
    {
        const char* name;
        qint64 nowAfterStartMs;
        QString shown;
        qint64 untilTurnMs;
    };
    // The wait is what is left of the current second since the start: 7400 ms leaves 600. At -300
    // ms the display is held at zero, so its first turn comes at 1000 ms after the start, 1300 ms
    // away.
    const std::vector<Case> cases {
        { "at the start", 0, QStringLiteral("00:00:00"), 1000 },
        { "just before a second", 6'999, QStringLiteral("00:00:06"), 1 },
        { "on a second", 7'000, QStringLiteral("00:00:07"), 1000 },
        { "within a second", 7'400, QStringLiteral("00:00:07"), 600 },
        { "hours are not capped", (100 * 3600 + 1) * 1000LL + 10, QStringLiteral("100:00:01"), 990 },
        { "a start ahead of the clock shows zero until a second past it", -300, QStringLiteral("00:00:00"), 1300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = start.addMSecs(c.nowAfterStartMs);
        EXPECT_EQ(sessionTime(start, now), c.shown);
        EXPECT_EQ(untilSessionTimeTurns(start, now).count(), c.untilTurnMs);
        // What it shows once that wait is over has turned, and not before.
        if (c.nowAfterStartMs >= 0) {
            // From 7400 ms, 600 ms later is 8000 and reads 00:00:08, while 599 ms later is 7999
            // and still reads 00:00:07.
            EXPECT_NE(sessionTime(start, now.addMSecs(c.untilTurnMs)), c.shown);
            EXPECT_EQ(sessionTime(start, now.addMSecs(c.untilTurnMs - 1)), c.shown);
        }
    }
    EXPECT_EQ(sessionTime(std::nullopt, start), QStringLiteral("00:00:00"));
}

TEST(PublishedVPNSession, updates_fromManyThreads_loseNothing)
{
    PublishedVPNSession published;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                published.update([](VPNSession& session) {
                    // These are plain additions with no lock of their own, so `update()` has to
                    // run the functions one at a time. Overlapping runs could lose steps, and the
                    // totals of 8000 and 16000 would fall short.
                    ++session.bytesSent;
                    session.bytesReceived += 2;
                });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(published.current().bytesSent, 8000);
    EXPECT_EQ(published.current().bytesReceived, 16000);
}

TEST(PublishedVPNSession, eachChange_isPublishedInOrder_andAnUpdateThatChangesNothingIsNot)
{
    QList<VPNSession> received;
    bool markerSeen = false;
    // Declared after the two variables its callback refers to, so it is destroyed before them.
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* changed = std::get_if<AppEvents::vpnSession>(&event))
            received.append(changed->session);
        if (std::holds_alternative<AppEvents::authStarted>(event))
            markerSeen = true;
    });
    PublishedVPNSession published;
    published.update([](VPNSession& session) { session.setAttempting(true); });
    // Already connecting, so the session stays equal to the one before and nothing is published.
    published.update([](VPNSession& session) { session.setAttempting(true); });
    published.update([](VPNSession& session) { session.logPath = QStringLiteral("/tmp/a.log"); });
    // The attempt is still on, so the phase becomes reconnecting, not connected.
    published.update([](VPNSession& session) { session.setTunnelUp(true); });
    published.update([](VPNSession& session) { session.end(); });
    // Published after the session's events on this thread, so delivered after them.
    EventBus::shared().publish(AppEvents::authStarted {});
    // Once the marker has arrived, an unwanted fifth session event would already be in `received`,
    // so the list can be checked as complete.
    ASSERT_TRUE(test::waitUntil([&] { return markerSeen; }));

    QList<VPNPhase> phases;
    for (const VPNSession& session : received)
        phases.append(session.phase);
    EXPECT_EQ(phases,
        (QList<VPNPhase> { VPNPhase::connecting, VPNPhase::connecting, VPNPhase::reconnecting, VPNPhase::idle }));
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(received.size(), 4);
    EXPECT_TRUE(received[0].logPath.isEmpty());
    EXPECT_EQ(received[1].logPath, QStringLiteral("/tmp/a.log"));
    EXPECT_EQ(received.last(), published.current());
}

TEST(VPNStatusStore, update_table)
{
    const VPNStatusRecord stored { "p", "a@b.c", "acme", "lic", "CONNECTING", QString("slow") };
    struct Case
    {
        const char* name;
        std::optional<QString> connection;
        // The outer optional says whether to touch the issue at all, the inner one what to put
        // there. That keeps "leave it", "clear it" and "set it to an empty string" apart.
        std::optional<std::optional<QString>> issue;
        VPNStatusRecord expected;
    } cases[] = {
        { "nothing given", std::nullopt, std::nullopt, stored },
        { "connection only", QString("CONNECTED"), std::nullopt,
            { "p", "a@b.c", "acme", "lic", "CONNECTED", QString("slow") } },
        { "issue cleared", std::nullopt, std::optional<QString>(), { "p", "a@b.c", "acme", "lic", "CONNECTING", {} } },
        { "empty issue kept as empty", std::nullopt, std::optional<QString>(QString("")),
            { "p", "a@b.c", "acme", "lic", "CONNECTING", QString("") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so every update starts from `stored` and not from the
        // previous result.
        VPNStatusStore store;
        store.setCurrent(stored);
        EXPECT_EQ(store.update(c.connection, c.issue), c.expected);
        EXPECT_EQ(store.current(), c.expected);
    }
}

TEST(VPNStatusStore, update_emptyStore_createsNothing)
{
    VPNStatusStore store;
    // With no record to change, the values given are dropped and the result is empty.
    EXPECT_FALSE(store.update(QString("CONNECTED"), std::optional<QString>(QString("x"))).has_value());
    EXPECT_FALSE(store.current().has_value());
}

TEST(GenerationGate, olderTokensAreStale)
{
    GenerationGate gate;
    const auto first = gate.advance();
    EXPECT_TRUE(gate.isCurrent(first));
    const auto second = gate.advance();
    // A second advance alone makes the first token stale; nothing has to cancel it.
    EXPECT_FALSE(gate.isCurrent(first));
    EXPECT_TRUE(gate.isCurrent(second));
    EXPECT_FALSE(gate.isCurrent(0));
}
