/*
 * Provides the real-time clock, in UTC, as one shared instance made at first use.
 */
#include "ZarvoClient/UI/Components/ModelClock.h"

#include <QTimer>

namespace zarvo {

namespace {

class SystemClock final : public ModelClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) override
    {
        // If `context` is destroyed before the delay ends, `then` does not run.
        QTimer::singleShot(delay, context, std::move(then));
    }
};

} // namespace

ModelClock& ModelClock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace zarvo
