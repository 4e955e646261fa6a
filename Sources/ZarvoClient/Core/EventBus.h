#pragma once

#include "ZarvoClient/Core/AppEvent.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvo {

// The process-wide channel by which services tell the user interface that something happened.
// Publishing is allowed from any thread. Each subscriber receives, on the GUI thread and never inside
// publish(), every event published while it is subscribed, in the order each thread published them.
// Nothing is kept: an event published with no subscriber is lost.
class EventBus final
{
public:
    using Handler = std::function<void(const AppEvent&)>;

    // Ends the subscription when destroyed or cancelled. Cancelled on the GUI thread, no delivery
    // reaches the handler afterwards, not even of events already published.
    class Subscription final
    {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

        void cancel();
        bool isActive() const;

    private:
        friend class EventBus;
        struct Subscriber;
        explicit Subscription(std::shared_ptr<Subscriber> subscriber);

        std::shared_ptr<Subscriber> m_subscriber;
    };

    static EventBus& shared();

    void publish(AppEvent event);
    [[nodiscard]] Subscription subscribe(Handler handler);

private:
    EventBus() = default;

    std::mutex m_mutex;
    std::vector<std::weak_ptr<Subscription::Subscriber>> m_subscribers;
};

} // namespace zarvo
