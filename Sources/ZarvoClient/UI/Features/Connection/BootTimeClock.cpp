#include "ZarvoClient/UI/Features/Connection/BootTimeClock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace zarvo {

namespace {

// One pending wait: its descriptor closes when the wait ends or its context goes first.
class BootTimer final : public QObject
{
public:
    BootTimer(int descriptor, QObject* context, std::function<void()> then)
        : QObject(context)
        , m_descriptor(descriptor)
        , m_then(std::move(then))
    {
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            notifier->setEnabled(false);
            std::uint64_t expirations = 0;
            [[maybe_unused]] const auto ignored = ::read(m_descriptor, &expirations, sizeof expirations);
            const std::function<void()> then = std::move(m_then);
            deleteLater();
            then();
        });
    }
    ~BootTimer() override { ::close(m_descriptor); }

private:
    int m_descriptor;
    std::function<void()> m_then;
};

} // namespace

QDateTime BootTimeClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

void BootTimeClock::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then)
{
    const int descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor < 0) {
        // Without the boot-time clock the wait pauses while the computer sleeps; it still ends.
        QTimer::singleShot(delay, context, std::move(then));
        return;
    }
    // A zero expiry would disarm the timer: wait at least a nanosecond.
    const auto nanoseconds = std::max<std::int64_t>(1, std::chrono::nanoseconds(delay).count());
    itimerspec due {};
    due.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    due.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
    ::timerfd_settime(descriptor, 0, &due, nullptr);
    new BootTimer(descriptor, context, std::move(then));
}

BootTimeClock& BootTimeClock::shared()
{
    static BootTimeClock clock;
    return clock;
}

} // namespace zarvo
