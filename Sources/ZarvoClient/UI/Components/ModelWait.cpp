#include "ZarvoClient/UI/Components/ModelWait.h"

namespace zarvo {

ModelWait::ModelWait(QObject& owner)
    : QObject(&owner)
{
}

ModelWait& ModelWait::start(
    QObject& owner, ModelClock& clock, std::chrono::milliseconds limit, std::function<void()> timedOut)
{
    auto* wait = new ModelWait(owner);
    // The deadline's context is the wait: ending it first drops the deadline.
    clock.after(limit, wait, [wait, timedOut = std::move(timedOut)] {
        const std::function<void()> then = timedOut;
        wait->end();
        then();
    });
    return *wait;
}

void ModelWait::end()
{
    // Qt keeps a running handler's captures until it returns.
    delete this;
}

} // namespace zarvo
