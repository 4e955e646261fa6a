#include "ZarvoRootService/PerUserLimit.h"

namespace zarvo {

PerUserLimit::PerUserLimit(int perUser)
    : m_perUser(perUser)
    , m_taken(std::make_shared<Taken>())
{
}

PerUserLimit::Slot PerUserLimit::take(uid_t uid) const
{
    {
        std::lock_guard guard(m_taken->lock);
        int& taken = m_taken->byUser[uid];
        if (taken >= m_perUser)
            return {};
        ++taken;
    }
    return Slot(m_taken.get(), [taken = m_taken, uid](void*) {
        std::lock_guard guard(taken->lock);
        if (--taken->byUser[uid] == 0)
            taken->byUser.remove(uid);
    });
}

} // namespace zarvo
