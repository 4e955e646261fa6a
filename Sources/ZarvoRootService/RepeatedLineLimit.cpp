#include "ZarvoRootService/RepeatedLineLimit.h"

namespace zarvo {

RepeatedLineLimit::RepeatedLineLimit(Clock::duration period, int keysPerGroup, int keys)
    : m_period(period)
    , m_keysPerGroup(keysPerGroup)
    , m_keys(keys)
{
}

QList<RepeatedLineLimit::Line> RepeatedLineLimit::admit(const QString& group, const QString& key, Clock::time_point now)
{
    QList<Line> lines = endWindows(now);
    const Key counted = this->counted(group, key);
    if (const auto window = m_windows.find(counted); window != m_windows.end()) {
        ++window->heldBack;
        return lines;
    }
    open(counted, now);
    lines.append({ counted.group, counted.key, 0 });
    return lines;
}

QList<RepeatedLineLimit::Line> RepeatedLineLimit::endWindows(Clock::time_point now)
{
    QList<Line> lines;
    while (!m_endings.empty() && m_endings.front().at <= now) {
        const Key key = std::move(m_endings.front().key);
        m_endings.pop_front();
        const auto window = m_windows.find(key);
        if (window->heldBack > 0) {
            lines.append({ key.group, key.key, window->heldBack });
            // The line that tells opens the next window, which ends after those opened before.
            window->heldBack = 0;
            window->end = now + m_period;
            m_endings.push_back({ window->end, key });
            continue;
        }
        m_windows.erase(window);
        if (--m_keysOfGroup[key.group] == 0)
            m_keysOfGroup.remove(key.group);
    }
    return lines;
}

std::optional<RepeatedLineLimit::Clock::time_point> RepeatedLineLimit::nextWindowEnd() const
{
    if (m_endings.empty())
        return std::nullopt;
    return m_endings.front().at;
}

QString RepeatedLineLimit::heldBackSuffix(int heldBack)
{
    return heldBack > 0 ? QStringLiteral(" (and %1 more like it)").arg(heldBack) : QString();
}

RepeatedLineLimit::Key RepeatedLineLimit::counted(const QString& group, const QString& key) const
{
    const Key own { group, key };
    if (m_windows.contains(own))
        return own;
    const Key groupOverflow { group, QString() };
    if (m_keysOfGroup.value(group) >= m_keysPerGroup - 1 || m_windows.contains(groupOverflow)) {
        // The last place of a full group is its overflow key's.
        if (m_windows.contains(groupOverflow) || m_windows.size() < m_keys)
            return groupOverflow;
        return {};
    }
    return m_windows.size() < m_keys ? own : Key {};
}

void RepeatedLineLimit::open(const Key& key, Clock::time_point now)
{
    m_windows.insert(key, { now + m_period, 0 });
    ++m_keysOfGroup[key.group];
    m_endings.push_back({ now + m_period, key });
}

} // namespace zarvo
