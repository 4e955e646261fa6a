#pragma once

#include "ZarvoClient/UI/Components/ModelClock.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace zarvo {

// A view-model's wait for events, bounded by one deadline on a ModelClock. Its end, by end() or by the
// deadline, deletes it: the handlers it follows are disconnected and the deadline dropped, so nothing of
// the wait runs later. Lives on the GUI thread, a child of the object that waits.
class ModelWait final : public QObject
{
    Q_DISABLE_COPY_MOVE(ModelWait)

public:
    // A wait of `owner` that `limit` from now ends and runs `timedOut`.
    static ModelWait& start(
        QObject& owner, ModelClock& clock, std::chrono::milliseconds limit, std::function<void()> timedOut);

    // While the wait lasts, `handler` runs with the arguments of each `signal` of `sender`.
    template <typename Sender, typename Signal, typename Handler>
    void follow(const Sender& sender, Signal signal, Handler handler)
    {
        QObject::connect(&sender, signal, this, std::move(handler));
    }
    // Ends the wait at once. A handler may call it and go on using what it captured.
    void end();

private:
    explicit ModelWait(QObject& owner);
};

} // namespace zarvo
