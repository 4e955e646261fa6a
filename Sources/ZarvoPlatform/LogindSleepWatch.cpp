#include "ZarvoPlatform/LogindSleepWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zarvo {

namespace {
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindSleepWatch::LogindSleepWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

LogindSleepWatch::~LogindSleepWatch() = default;

bool LogindSleepWatch::start()
{
    return m_bus.isConnected()
        && m_bus.connect(logindService, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
            SLOT(onPrepareForSleep(bool)));
}

void LogindSleepWatch::setHandlers(std::function<void()> willSleep, std::function<void()> didWake)
{
    m_willSleep = std::move(willSleep);
    m_didWake = std::move(didWake);
}

void LogindSleepWatch::holdSleep()
{
    m_holdWanted = true;
    if (m_lock || m_holdAsked)
        return;
    m_holdAsked = true;
    QDBusMessage call
        = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, QStringLiteral("Inhibit"));
    call.setArguments({ QStringLiteral("sleep"), QStringLiteral("Zarvo Client"),
        QStringLiteral("Stopping the VPN before sleep"), QStringLiteral("delay") });
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        m_holdAsked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
        // A release that came meanwhile drops the lock at once.
        if (reply.isError() || !m_holdWanted)
            return;
        m_lock = reply.value();
    });
}

void LogindSleepWatch::releaseSleep()
{
    m_holdWanted = false;
    m_lock.reset();
}

void LogindSleepWatch::onPrepareForSleep(bool start)
{
    const auto& handler = start ? m_willSleep : m_didWake;
    if (handler)
        handler();
}

} // namespace zarvo
