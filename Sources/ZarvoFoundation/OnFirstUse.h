#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace zarvo {

// A service its owner makes the first time something asks for it rather than with the owner: from whichever
// thread asks first, so it suits services bound to no thread. What only stops or answers a service's own work
// asks ifMade() and makes nothing. The service goes with the holder.
template <typename Service> class OnFirstUse final
{
public:
    explicit OnFirstUse(std::function<std::unique_ptr<Service>()> make)
        : m_make(std::move(make))
    {
    }
    OnFirstUse(const OnFirstUse&) = delete;
    OnFirstUse& operator=(const OnFirstUse&) = delete;

    Service& get()
    {
        const std::lock_guard guard(m_lock);
        if (!m_service)
            m_service = m_make();
        return *m_service;
    }

    Service* ifMade()
    {
        const std::lock_guard guard(m_lock);
        return m_service.get();
    }

private:
    std::mutex m_lock;
    const std::function<std::unique_ptr<Service>()> m_make;
    std::unique_ptr<Service> m_service;
};

} // namespace zarvo
