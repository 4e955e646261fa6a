#include "ZarvoClient/Core/EventBus.h"

#include "ZarvoFoundation/MainThread.h"

#include <atomic>

namespace zarvo {

struct EventBus::Subscription::Subscriber
{
    explicit Subscriber(Handler h)
        : handler(std::move(h))
    {
    }

    const Handler handler;
    std::atomic<bool> active { true };
};

EventBus::Subscription::Subscription(std::shared_ptr<Subscriber> subscriber)
    : m_subscriber(std::move(subscriber))
{
}

EventBus::Subscription& EventBus::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_subscriber = std::move(other.m_subscriber);
    }
    return *this;
}

EventBus::Subscription::~Subscription()
{
    cancel();
}

void EventBus::Subscription::cancel()
{
    if (m_subscriber) {
        m_subscriber->active = false;
        m_subscriber.reset();
    }
}

bool EventBus::Subscription::isActive() const
{
    return m_subscriber != nullptr;
}

EventBus& EventBus::shared()
{
    static EventBus bus;
    return bus;
}

EventBus::Subscription EventBus::subscribe(Handler handler)
{
    auto subscriber = std::make_shared<Subscription::Subscriber>(std::move(handler));
    std::lock_guard lock(m_mutex);
    std::erase_if(m_subscribers, [](const auto& weak) { return weak.expired(); });
    m_subscribers.push_back(subscriber);
    return Subscription(std::move(subscriber));
}

void EventBus::publish(AppEvent event)
{
    std::vector<std::shared_ptr<Subscription::Subscriber>> receivers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& weak : m_subscribers) {
            if (auto subscriber = weak.lock(); subscriber && subscriber->active)
                receivers.push_back(std::move(subscriber));
        }
    }
    if (receivers.empty())
        return;
    // One queued job per event keeps each publisher's order for every subscriber.
    runOnMainThread([receivers = std::move(receivers), event = std::move(event)] {
        for (const auto& subscriber : receivers) {
            if (subscriber->active)
                subscriber->handler(event);
        }
    });
}

} // namespace zarvo
