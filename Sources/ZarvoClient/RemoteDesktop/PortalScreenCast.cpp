#include "ZarvoClient/RemoteDesktop/PortalScreenCast.h"

#include "ZarvoClient/Core/Preferences.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace zarvo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr int portalCallMs = 5000;
// Source type and device type bits, and the portal's answers, as its interfaces define them.
constexpr uint monitorSourceBit = 1;
constexpr uint keyboardDeviceBit = 1;
constexpr uint pointerDeviceBit = 2;
constexpr uint embeddedCursorBit = 2;
// Kept until the user revokes it in the portal.
constexpr uint persistUntilRevoked = 2;
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

QString restoreTokenKey(const QString& interface)
{
    return QStringLiteral("zarvo.remoteDesktop.restoreToken.") + interface.section(u'.', -1);
}

std::unexpected<RemoteDesktopError> castFailed(const QString& detail)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::screenCastFailed, detail });
}

// The session bus named by the environment now: the bus library would keep the first address it read.
QDBusConnection ownConnection()
{
    static std::atomic<int> made { 0 };
    const QString name = QStringLiteral("zarvo-screencast-%1").arg(made.fetch_add(1));
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

// A property of the portal; invalid when it does not answer.
QVariant portalProperty(const QDBusConnection& bus, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

uint portalBits(const QDBusConnection& bus, const QString& interface, const QString& name)
{
    return portalProperty(bus, interface, name).toUInt();
}

bool isWaylandSession()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    return type == "wayland" || (type.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty());
}

// Receives the Response of one portal request.
class RequestAnswer final : public QObject
{
    Q_OBJECT

public:
    std::optional<uint> response;
    QVariantMap results;

signals:
    void answered();

public slots:
    void take(uint code, const QVariantMap& values)
    {
        response = code;
        results = values;
        emit answered();
    }
};

// One portal request: the method is called with `arguments` and an options map that names the request, and the
// results of its Response are returned. Waits on this thread until the answer or `deadline`.
std::expected<QVariantMap, RemoteDesktopError> request(QDBusConnection& bus, const QString& interface,
    const QString& method, QVariantList arguments, QVariantMap options, std::chrono::steady_clock::time_point deadline,
    const PortalCancel* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->isCancelled(); };
    if (cancelled())
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::screenCastDeclined, {} });
    static std::atomic<int> requests { 0 };
    const QString token = QStringLiteral("zarvo%1").arg(requests.fetch_add(1));
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    options.insert(QStringLiteral("handle_token"), token);
    RequestAnswer answer;
    // Subscribed before the call, so an answer that comes at once is not missed.
    if (!bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
            &answer, SLOT(take(uint, QVariantMap))))
        return castFailed(bus.lastError().message());
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    arguments << options;
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Response"), &answer, SLOT(take(uint, QVariantMap)));
        return castFailed(reply.errorMessage());
    }
    if (!answer.response) {
        QEventLoop wait;
        QObject::connect(&answer, &RequestAnswer::answered, &wait, &QEventLoop::quit);
        if (cancel)
            QObject::connect(cancel, &PortalCancel::cancelled, &wait, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        limit.start(std::max(left, std::chrono::milliseconds(0)));
        // A cancel that came before the connection above is seen here.
        if (!cancelled())
            wait.exec();
    }
    bus.disconnect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
        &answer, SLOT(take(uint, QVariantMap)));
    if (!answer.response && cancelled()) {
        bus.send(QDBusMessage::createMethodCall(
            portalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::screenCastDeclined, {} });
    }
    if (!answer.response)
        return castFailed(QStringLiteral("the desktop did not answer in time"));
    if (*answer.response == responseCancelled)
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::screenCastDeclined, {} });
    if (*answer.response != responseSuccess)
        return castFailed(QStringLiteral("the desktop refused to share the screen"));
    return answer.results;
}

// The first stream's PipeWire node of a Start answer.
std::optional<quint32> firstNode(const QVariantMap& results)
{
    const QDBusArgument streams = results.value(QStringLiteral("streams")).value<QDBusArgument>();
    if (streams.currentType() != QDBusArgument::ArrayType)
        return std::nullopt;
    std::optional<quint32> node;
    streams.beginArray();
    while (!streams.atEnd()) {
        uint id = 0;
        QVariantMap properties;
        streams.beginStructure();
        streams >> id >> properties;
        streams.endStructure();
        if (!node)
            node = id;
    }
    streams.endArray();
    return node;
}

} // namespace

bool PortalScreenCast::available()
{
    if (!isWaylandSession())
        return false;
    QDBusConnection bus = ownConnection();
    const bool offers = bus.isConnected()
        && (portalBits(bus, screenCastInterface, QStringLiteral("AvailableSourceTypes")) & monitorSourceBit);
    QDBusConnection::disconnectFromBus(bus.name());
    return offers;
}

std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError> PortalScreenCast::open(
    std::chrono::milliseconds limit, const PortalCancel* cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QDBusConnection bus = ownConnection();
    const auto giveUp = [&bus](RemoteDesktopError error) {
        QDBusConnection::disconnectFromBus(bus.name());
        return std::unexpected(std::move(error));
    };
    if (!bus.isConnected())
        return giveUp({ RemoteDesktopError::Code::screenCastFailed, bus.lastError().message() });

    // A remote-desktop session where the portal can take both pointer and keys; else one that only shares.
    const uint devices = portalBits(bus, remoteDesktopInterface, QStringLiteral("AvailableDeviceTypes"));
    const bool withInput = (devices & (keyboardDeviceBit | pointerDeviceBit)) == (keyboardDeviceBit | pointerDeviceBit);
    const QString sessionInterface = withInput ? remoteDesktopInterface : screenCastInterface;
    const QString tokenKey = restoreTokenKey(sessionInterface);

    static std::atomic<int> sessions { 0 };
    const auto created = request(bus, sessionInterface, QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("zarvo%1").arg(sessions.fetch_add(1)) } }, deadline,
        cancel);
    if (!created)
        return giveUp(created.error());
    const QString session = created->value(QStringLiteral("session_handle")).toString();
    if (session.isEmpty())
        return giveUp({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no session") });
    const auto closeAndGiveUp = [&](RemoteDesktopError error) {
        bus.call(QDBusMessage::createMethodCall(
                     portalService, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")),
            QDBus::Block, portalCallMs);
        return giveUp(std::move(error));
    };
    const QVariant sessionPath = QVariant::fromValue(QDBusObjectPath(session));
    const QString savedToken = Preferences::value(tokenKey).toString();

    if (withInput) {
        QVariantMap choice { { QStringLiteral("types"), keyboardDeviceBit | pointerDeviceBit },
            { QStringLiteral("persist_mode"), persistUntilRevoked } };
        if (!savedToken.isEmpty())
            choice.insert(QStringLiteral("restore_token"), savedToken);
        if (const auto selected = request(bus, remoteDesktopInterface, QStringLiteral("SelectDevices"), { sessionPath },
                choice, deadline, cancel);
            !selected)
            return closeAndGiveUp(selected.error());
    }
    QVariantMap sources { { QStringLiteral("types"), monitorSourceBit }, { QStringLiteral("multiple"), false } };
    if (portalBits(bus, screenCastInterface, QStringLiteral("AvailableCursorModes")) & embeddedCursorBit)
        sources.insert(QStringLiteral("cursor_mode"), embeddedCursorBit);
    // A remote-desktop session keeps its choice through the devices' token.
    if (!withInput) {
        sources.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!savedToken.isEmpty())
            sources.insert(QStringLiteral("restore_token"), savedToken);
    }
    if (const auto selected = request(
            bus, screenCastInterface, QStringLiteral("SelectSources"), { sessionPath }, sources, deadline, cancel);
        !selected)
        return closeAndGiveUp(selected.error());

    const auto started
        = request(bus, sessionInterface, QStringLiteral("Start"), { sessionPath, QString() }, {}, deadline, cancel);
    if (!started)
        return closeAndGiveUp(started.error());
    const std::optional<quint32> node = firstNode(*started);
    if (!node)
        return closeAndGiveUp({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no stream") });
    const bool inputGranted = withInput
        && (started->value(QStringLiteral("devices")).toUInt() & (keyboardDeviceBit | pointerDeviceBit)) != 0;
    if (const QString token = started->value(QStringLiteral("restore_token")).toString(); !token.isEmpty())
        Preferences::setValue(tokenKey, token);

    QDBusMessage openRemote = QDBusMessage::createMethodCall(
        portalService, portalPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    openRemote << sessionPath << QVariantMap {};
    const QDBusMessage remote = bus.call(openRemote, QDBus::Block, portalCallMs);
    const QDBusUnixFileDescriptor descriptor = remote.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (remote.type() != QDBusMessage::ReplyMessage || !descriptor.isValid())
        return closeAndGiveUp({ RemoteDesktopError::Code::screenCastFailed, remote.errorMessage() });
    // The message's descriptor closes with it; ours is a copy.
    const int own = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return closeAndGiveUp({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no PipeWire remote") });
    return std::unique_ptr<PortalScreenCast>(new PortalScreenCast(bus, session, *node, own, inputGranted));
}

PortalScreenCast::PortalScreenCast(
    QDBusConnection connection, QString session, quint32 node, int remote, bool takesInput)
    : m_connectionName(connection.name())
    , m_session(std::move(session))
    , m_node(node)
    , m_takesInput(takesInput)
    , m_remote(remote)
{
}

PortalScreenCast::~PortalScreenCast()
{
    close();
}

int PortalScreenCast::takePipeWireRemote()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_remote, -1);
}

void PortalScreenCast::notify(const char* method, const QVariantList& arguments)
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed || !m_takesInput)
            return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, remoteDesktopInterface, QString::fromLatin1(method));
    call.setArguments(QVariantList { QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap {} } + arguments);
    QDBusConnection(m_connectionName).send(call);
}

void PortalScreenCast::apply(const PortalInput& input)
{
    switch (input.kind) {
    case PortalInput::Kind::pointerMotion:
        notify("NotifyPointerMotionAbsolute", { m_node, input.x, input.y });
        break;
    case PortalInput::Kind::button:
        notify("NotifyPointerButton", { input.code, uint(input.pressed ? 1 : 0) });
        break;
    case PortalInput::Kind::scroll:
        // Axis 0 is the vertical one.
        notify("NotifyPointerAxisDiscrete", { uint(0), input.steps });
        break;
    case PortalInput::Kind::key:
        notify("NotifyKeyboardKeycode", { input.code, uint(input.pressed ? 1 : 0) });
        break;
    }
}

void PortalScreenCast::close()
{
    int remote = -1;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        m_closed = true;
        remote = std::exchange(m_remote, -1);
    }
    if (remote >= 0)
        ::close(remote);
    QDBusConnection bus(m_connectionName);
    bus.call(QDBusMessage::createMethodCall(
                 portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")),
        QDBus::Block, portalCallMs);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

} // namespace zarvo

#include "PortalScreenCast.moc"
