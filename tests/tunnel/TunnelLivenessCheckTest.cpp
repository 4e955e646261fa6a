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

} // namespace
} // namespace zarvo::test
