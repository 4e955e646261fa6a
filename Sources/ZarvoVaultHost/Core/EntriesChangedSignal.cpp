#include "ZarvoVaultHost/Core/EntriesChangedSignal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace zarvo::EntriesChangedSignal {

void send(const QString& widgetId)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/tessarivane/zarvo"),
        QStringLiteral("com.tessarivane.zarvo"), QStringLiteral("widgetEntriesChanged"));
    signal << widgetId;
    if (!bus.send(signal))
        return;
    // The bus handles a connection's messages in order: once it answers this call the signal has left, even
    // when the browser ends the host right after the reply.
    bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
        QDBus::Block, 2000);
}

} // namespace zarvo::EntriesChangedSignal
