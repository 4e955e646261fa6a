#include "ZarvoRootService/RepeatedLineLimit.h"

namespace zarvo {

bool RepeatedLineLimit::admit(const QString& key, Clock::time_point now)
{
    m_written.removeIf([&](const auto& entry) { return now - entry.value() >= m_period; });
    if (m_written.contains(key))
        return false;
    m_written.insert(key, now);
    return true;
}

} // namespace zarvo
