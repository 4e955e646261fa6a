#include "ZarvoFoundation/GenerationGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zarvo::test {
namespace {

using namespace std::chrono_literals;

TEST(GenerationGate, waitWhileCurrent_endsWhenANewerTokenComes)
{
    GenerationGate gate;
    const std::uint64_t token = gate.advance();
    EXPECT_TRUE(gate.waitWhileCurrent(token, 0ms));
    std::jthread overtaker([&] { gate.advance(); });
    // Only the newer token can end this wait: an hour would outlast any test run.
    EXPECT_FALSE(gate.waitWhileCurrent(token, 1h));
    EXPECT_FALSE(gate.waitWhileCurrent(token, 1h)); // already stale: no wait at all
    EXPECT_TRUE(gate.waitWhileCurrent(gate.current(), 0ms));
}

} // namespace
} // namespace zarvo::test
