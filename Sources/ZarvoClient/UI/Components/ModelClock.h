#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

namespace zarvo {

// The time and the pauses of the longer waits of views and view-models, so tests can move time on.
class ModelClock
{
public:
    virtual ~ModelClock() = default;

    virtual QDateTime now() const = 0;
    // Runs `then` on the GUI thread after `delay`, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) = 0;

    static ModelClock& system();
};

} // namespace zarvo
