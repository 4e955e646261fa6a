#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <deque>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Count = TunnelLivenessCheck::Count;

// A check ends alive as soon as a count that only authenticated packets move rose, and says gone, with the reason it
// was started for, once its window passed without.
TEST(TunnelLivenessCheck, endsAliveOnAuthenticatedTraffic_andGoneWithoutIt)
{
    struct Case
    {
        const char* name;
        std::deque<std::pair<Count, quint64>> samples;
        bool gone;
    };
    const Case cases[] = {
        { "nothing authenticated came in", { { Count::authenticatedBytes, 100 } }, true },
        { "openvpn authenticated a keep-alive",
            { { Count::authenticatedBytes, 100 }, { Count::authenticatedBytes, 100 },
                { Count::authenticatedBytes, 141 } },
            false },
        { "the probe's answer came out of the device", { { Count::devicePackets, 7 }, { Count::devicePackets, 8 } },
            false },
        { "each count rises only against itself",
            { { Count::devicePackets, 7 }, { Count::authenticatedBytes, 100 }, { Count::devicePackets, 7 } }, true },
        // openvpn restarted under the check: its count starts from nought, which is no traffic.
        { "a count that went back", { { Count::authenticatedBytes, 100 }, { Count::authenticatedBytes, 40 } }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelLivenessCheck check;
        check.setWindow(200ms);
        // Each tick's sample, as the engine hands them over; the last repeats once the list is used up.
        std::deque<std::pair<Count, quint64>> samples = c.samples;
        check.setSampler([&] {
            const auto [count, value] = samples.front();
            if (samples.size() > 1)
                samples.pop_front();
            check.counted(count, value);
        });
        QSignalSpy gone(&check, &TunnelLivenessCheck::gone);
        check.start(QStringLiteral("Connection refused"));
        ASSERT_TRUE(check.isRunning());
        if (c.gone) {
            ASSERT_TRUE(waitForSignals(gone));
            EXPECT_EQ(gone.first().first().toString(), QStringLiteral("Connection refused"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !check.isRunning(); }));
            EXPECT_EQ(gone.count(), 0);
        }
        EXPECT_FALSE(check.isRunning());
    }
}

// A check that runs takes no second start: the flood of errors that follows the first costs nothing more, and the
// verdict keeps the first reason.
TEST(TunnelLivenessCheck, aRunningCheck_keepsItsReason)
{
    TunnelLivenessCheck check;
    check.setWindow(200ms);
    int samples = 0;
    check.setSampler([&] { ++samples; });
    QSignalSpy gone(&check, &TunnelLivenessCheck::gone);
    check.start(QStringLiteral("Connection refused"));
    check.start(QStringLiteral("No route to host"));
    EXPECT_EQ(samples, 1);
    ASSERT_TRUE(waitForSignals(gone));
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.first().first().toString(), QStringLiteral("Connection refused"));

    // Over, it takes the next start.
    const int sampledBefore = samples;
    check.start(QStringLiteral("network-change"));
    EXPECT_TRUE(check.isRunning());
    EXPECT_EQ(samples, sampledBefore + 1);
}

// A server that has not answered a probe in this session may be one that answers none: the window then waits out two
// of its keep-alives and a margin, so that its keep-alives alone tell it alive.
TEST(TunnelLivenessCheck, window_coversTwoKeepAlivesOfAServerNotKnownToAnswerProbes)
{
    struct Case
    {
        const char* name;
        std::optional<std::chrono::seconds> serverPing;
        std::chrono::milliseconds window;
    };
    const Case cases[] = {
        { "no keep-alive pushed", std::nullopt, TunnelLivenessCheck::defaultWindow },
        { "keepalive 10 60", std::chrono::seconds(10), 22s },
        { "keepalive 2 10", std::chrono::seconds(2), 6s },
        { "a keep-alive within the window", std::chrono::seconds(1), TunnelLivenessCheck::defaultWindow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelLivenessCheck check;
        check.setServerPing(c.serverPing);
        EXPECT_EQ(check.window(), c.window);
        EXPECT_FALSE(check.serverAnswersProbes());
        // A new session forgets the server's interval.
        check.reset();
        EXPECT_EQ(check.window(), TunnelLivenessCheck::defaultWindow);
    }
}

} // namespace
} // namespace zarvo::test
