#include "ZarvoPlatform/ScreenCastPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zarvo::ScreenCastPortal {

namespace {

constexpr int callTimeoutMs = 5000;
// The portal's source-type bit for a whole monitor.
constexpr uint monitorSource = 1;

} // namespace

void askMonitorSharing(QObject* context, Answer answer)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.portal.ScreenCast") << QStringLiteral("AvailableSourceTypes");
    // A bus that is not there fails the call, which answers on the next turn of the event loop like any other.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            if (reply.isError()) {
                answer(std::nullopt);
                return;
            }
            bool isNumber = false;
            const uint types = reply.value().variant().toUInt(&isNumber);
            answer(isNumber ? std::optional((types & monitorSource) != 0) : std::nullopt);
        });
}

} // namespace zarvo::ScreenCastPortal
