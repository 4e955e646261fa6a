#pragma once

#include <mutex>

namespace zarvo {

// Shared by the worker moving a transfer's bytes and whoever may cancel it; once set, it stays set.
class TransferCancellation final
{
public:
    void cancel()
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

} // namespace zarvo
