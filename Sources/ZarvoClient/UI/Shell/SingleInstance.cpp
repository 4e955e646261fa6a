/*
 * Uses a well-known name on the session bus to decide which launch is the running instance.
 * claim() tries to take the name; the launch that gets it keeps an object exported, and a later
 * one sends its message to that object, where it comes out as the received signal. release() gives
 * up both.
 */
#include "ZarvoClient/UI/Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace zarvo {

namespace {
constexpr int forwardTimeoutMs = 5000;
} // namespace

const QString SingleInstance::busName = QStringLiteral("com.tessarivane.zarvo.Client");
const QString SingleInstance::objectPath = QStringLiteral("/com/tessarivane/zarvo/Client");
const QString SingleInstance::activateMessage = QStringLiteral("activate");

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

QString SingleInstance::messageFrom(const QStringList& arguments)
{
    // Skips the first argument, the program's own path; the first match wins.
    for (const QString& argument : arguments.mid(1)) {
        if (argument.startsWith(QStringLiteral("tessarivane:")))
            return argument;
    }
    return activateMessage;
}

SingleInstance::Claim SingleInstance::claim(const QString& message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no other instance can be found, so this launch runs by itself.
    if (!bus.isConnected())
        return Claim::alone;
    // The object is there before the name, so a launch that finds the name always reaches it.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const auto owned = bus.interface()->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (owned.isValid() && owned.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::first;
    // The name was not obtained, so the object exported above is withdrawn before this launch
    // turns into a caller.
    bus.unregisterObject(objectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName, objectPath, QStringLiteral("com.tessarivane.zarvo.Client"), QStringLiteral("Forward"));
    call << message;
    const QDBusMessage reply = bus.call(call, QDBus::Block, forwardTimeoutMs);
    // An error reply, including the one for a timeout after 5 s, counts as a silent owner.
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::forwarded : Claim::ownerSilent;
}

void SingleInstance::release()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The reverse of claim(): the name goes before the object, so the name is not left without its
    // object.
    bus.interface()->unregisterService(busName);
    bus.unregisterObject(objectPath);
}

// Called over the bus by name: it must match the method string in claim().
void SingleInstance::Forward(const QString& message)
{
    emit received(message);
}

} // namespace zarvo
