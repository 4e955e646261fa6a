#include "ZarvoRootService/RepeatedLineLimit.h"

namespace zarvo {

std::optional<int> RepeatedLineLimit::admit(const QString& key, Clock::time_point now)
{
    m_written.removeIf([&](const auto& entry) {
        const Clock::duration age = now - entry.value().at;
        return entry.key() != key && (age >= 2 * m_period || (age >= m_period && entry.value().heldBack == 0));
    });
    const auto written = m_written.find(key);
    if (written == m_written.end()) {
        m_written.insert(key, { now, 0 });
        return 0;
    }
    if (now - written->at < m_period) {
        ++written->heldBack;
        return std::nullopt;
    }
    const int heldBack = std::exchange(written->heldBack, 0);
    written->at = now;
    return heldBack;
}

QString RepeatedLineLimit::heldBackSuffix(int heldBack)
{
    return heldBack > 0 ? QStringLiteral(" (and %1 more like it)").arg(heldBack) : QString();
}

} // namespace zarvo
