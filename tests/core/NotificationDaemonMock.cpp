/*
 * Steers the mock daemon with blocking calls to its control interface on the session bus. Both the
 * reading of its call log and the reset go through control(), which hands errors back as a reply
 * message for the caller to check.
 */
#include "NotificationDaemonMock.h"

#include <QDBusArgument>
#include <QDBusConnection>

namespace zarvo::test::NotificationDaemonMock {

QDBusMessage control(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QList<QVariantList> callsOf(const QString& method)
{
    const QDBusMessage reply = control(QStringLiteral("GetMethodCalls"), { method });
    QList<QVariantList> calls;
    // An error gives an empty list, which a polling caller sees as no calls yet.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    // The reply is an array of structures, each a timestamp and the list of arguments, which Qt
    // hands over undecoded. The timestamp is read only because the arguments come after it.
    const auto log = reply.arguments().at(0).value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        qulonglong timestamp = 0;
        QVariantList arguments;
        log.beginStructure();
        log >> timestamp >> arguments;
        log.endStructure();
        calls.append(arguments);
    }
    log.endArray();
    return calls;
}

bool reset()
{
    // Reset brings the template's methods and numbering back but keeps the call log.
    return control(QStringLiteral("Reset")).type() == QDBusMessage::ReplyMessage
        && control(QStringLiteral("ClearCalls")).type() == QDBusMessage::ReplyMessage;
}

} // namespace zarvo::test::NotificationDaemonMock
