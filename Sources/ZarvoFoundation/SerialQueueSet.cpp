#include "ZarvoFoundation/SerialQueueSet.h"

#include <algorithm>

namespace zarvo {

SerialQueueSet::SerialQueueSet(const std::string& name, std::size_t count)
{
    m_lanes.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        m_lanes.push_back(std::make_unique<Lane>(name + "-" + std::to_string(index + 1)));
}

void SerialQueueSet::async(std::function<void()> job)
{
    Lane& lane = **std::min_element(m_lanes.begin(), m_lanes.end(),
        [](const auto& left, const auto& right) { return left->busy.load() < right->busy.load(); });
    ++lane.busy;
    lane.queue.async([&lane, job = std::move(job)] {
        job();
        --lane.busy;
    });
}

void SerialQueueSet::drain()
{
    for (const auto& lane : m_lanes)
        lane->queue.drain();
}

} // namespace zarvo
