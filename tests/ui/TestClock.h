#pragma once

#include "ZarvoClient/UI/Components/ModelClock.h"

#include <QPointer>

#include <algorithm>
#include <map>

namespace zarvo::test {

// Time that moves only when the test says; what falls due runs in order.
class TestClock final : public ModelClock
{
public:
    QDateTime now() const override { return m_now; }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) override
    {
        m_due.emplace(m_now.addDuration(delay), Pending { QPointer(context), std::move(then) });
    }
    void advance(std::chrono::milliseconds span)
    {
        const QDateTime target = m_now.addDuration(span);
        while (!m_due.empty() && m_due.begin()->first <= target) {
            auto [at, pending] = std::move(*m_due.begin());
            m_due.erase(m_due.begin());
            m_now = at;
            if (pending.context)
                pending.then();
        }
        m_now = target;
    }
    // Whether anything is still due whose context lives.
    bool waiting() const
    {
        return std::ranges::any_of(m_due, [](const auto& due) { return !due.second.context.isNull(); });
    }

private:
    struct Pending
    {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    std::multimap<QDateTime, Pending> m_due;
};

} // namespace zarvo::test
