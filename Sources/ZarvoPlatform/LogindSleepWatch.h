#pragma once

#include "ZarvoPlatform/SleepWatch.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <optional>

namespace zarvo {

// Sleep and wake from logind's PrepareForSleep on the system bus; the hold is a "delay" inhibitor lock,
// which logind honours until its file descriptor is closed (or its delay limit passes). All bus work
// happens on the GUI thread, without blocking it.
class LogindSleepWatch final : public QObject, public SleepWatch
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogindSleepWatch)

public:
    explicit LogindSleepWatch(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSleepWatch() override;

    // False when the bus is not there or refuses the subscription; the computer then sleeps unwatched.
    bool start();

    void setHandlers(std::function<void()> willSleep, std::function<void()> didWake) override;
    void holdSleep() override;
    void releaseSleep() override;
    bool holdsSleep() const { return m_lock.has_value(); }

private slots:
    void onPrepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    std::function<void()> m_willSleep;
    std::function<void()> m_didWake;
    bool m_holdWanted = false;
    bool m_holdAsked = false;
    std::optional<QDBusUnixFileDescriptor> m_lock; // closing it lets the sleep go on
};

} // namespace zarvo
