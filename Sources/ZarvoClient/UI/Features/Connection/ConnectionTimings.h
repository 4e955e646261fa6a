#pragma once

#include <chrono>

namespace zarvo {

// The connection view-models' intervals; tests shorten them instead of sleeping.
struct ConnectionTimings
{
    std::chrono::milliseconds detailsAfterConnected { std::chrono::seconds(2) };
    // How long entering the app waits for the management channel.
    std::chrono::milliseconds towerWaitLimit { std::chrono::seconds(6) };
    std::chrono::milliseconds towerWatch { std::chrono::seconds(5) };
};

} // namespace zarvo
