#pragma once

#include "ZarvoFoundation/GenerationGate.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace zarvo {

// Engine calls that may block run on the view's own pool; their results come back to the view's thread by a
// queued call, and are dropped once the view dropped what was pending (hidden or gone).
class BackgroundWork final
{
public:
    explicit BackgroundWork(QObject& owner);
    // Drops pending results and waits for the calls still running.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    template <typename Result> void run(std::function<Result()> work, std::function<void(Result)> done)
    {
        const std::uint64_t token = m_gate->current();
        m_pool.start([work = std::move(work), done = std::move(done), gate = m_gate, token, owner = &m_owner] {
            Result result = work();
            QMetaObject::invokeMethod(
                owner,
                [done, gate, token, result = std::move(result)] {
                    if (gate->isCurrent(token))
                        done(result);
                },
                Qt::QueuedConnection);
        });
    }

    // Results of calls made so far are no longer delivered.
    void dropPending();
    // Every call made so far has finished and posted its result (tests).
    void waitForCalls();

private:
    QObject& m_owner;
    std::shared_ptr<GenerationGate> m_gate = std::make_shared<GenerationGate>();
    QThreadPool m_pool;
};

} // namespace zarvo
