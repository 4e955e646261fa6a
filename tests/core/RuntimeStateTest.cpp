/*
 * Checks three small state objects: the session flags and counters in RuntimeState, the single
 * record in VPNStatusStore and the tokens of GenerationGate. Each test builds its own objects, so
 * nothing carries over between them. Two rules stand out: disconnecting clears the live flags and
 * byte counts but keeps the profile's display name, and updating an empty store does not create a
 * record.
 */
#include "ZarvoClient/Core/RuntimeState.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/GenerationGate.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zarvo;

TEST(RuntimeState, fresh_reportsIdleDefaults)
{
    RuntimeState state;
    EXPECT_FALSE(state.isConnected());
    EXPECT_FALSE(state.isConnecting());
    EXPECT_TRUE(state.disconnected());
    EXPECT_EQ(state.managementPort(), 25340);
    EXPECT_EQ(state.interfaceName(), "tun0");
    EXPECT_TRUE(state.profileDisplayName().isEmpty());
    EXPECT_TRUE(state.clientTunnelCommonName().isEmpty());
    EXPECT_TRUE(state.currentProfileLogPath().isEmpty());
}

TEST(RuntimeState, markDisconnected_resetsSessionFacts)
{
    RuntimeState state;
    // Each fact checked for a reset is moved off its default first, so one that was missed would
    // show.
    state.setIsConnected(true);
    state.setIsConnecting(true);
    state.setDisconnected(false);
    state.setTotalSent(10);
    state.setTotalRecv(20);
    state.setProfileDisplayName("office");
    state.markDisconnected();
    EXPECT_TRUE(state.disconnected());
    EXPECT_FALSE(state.isConnected());
    EXPECT_FALSE(state.isConnecting());
    EXPECT_EQ(state.totalSent(), 0);
    EXPECT_EQ(state.totalRecv(), 0);
    EXPECT_EQ(state.profileDisplayName(), "office");
}

TEST(RuntimeState, increments_fromManyThreads_loseNothing)
{
    RuntimeState state;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                state.incrementAbortConnection();
                state.incrementManagementPort();
            }
        });
    // Joined before the counts are read, and before `state`, which the threads hold by reference,
    // goes away. 8 threads times 1000 rounds gives 8000, so the port ends at 33340.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(state.abortConnection(), 8000);
    EXPECT_EQ(state.managementPort(), 25340 + 8000);
}

TEST(VPNStatusStore, update_table)
{
    const VPNStatusRecord stored { "p", "a@b.c", "acme", "lic", "CONNECTING", QString("slow") };
    struct Case
    {
        const char* name;
        std::optional<QString> connection;
        // Two levels: an empty outer optional leaves the issue alone, an empty inner one clears
        // it, and an inner value, even an empty string, replaces it.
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
        VPNStatusStore store;
        store.setCurrent(stored);
        EXPECT_EQ(store.update(c.connection, c.issue), c.expected);
        // The store has to hold the same record that the update returned.
        EXPECT_EQ(store.current(), c.expected);
    }
}

TEST(VPNStatusStore, update_emptyStore_createsNothing)
{
    VPNStatusStore store;
    EXPECT_FALSE(store.update(QString("CONNECTED"), std::optional<QString>(QString("x"))).has_value());
    EXPECT_FALSE(store.current().has_value());
}

TEST(GenerationGate, olderTokensAreStale)
{
    GenerationGate gate;
    const auto first = gate.advance();
    EXPECT_TRUE(gate.isCurrent(first));
    const auto second = gate.advance();
    EXPECT_FALSE(gate.isCurrent(first));
    EXPECT_TRUE(gate.isCurrent(second));
    // Zero does not match either, so a token still holding zero counts as stale once the gate has
    // advanced.
    EXPECT_FALSE(gate.isCurrent(0));
}
