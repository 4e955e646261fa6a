#include "ZarvoClient/RemoteDesktop/PortalScreenCast.h"

#include "ZarvoClient/Core/Preferences.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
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
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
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

QDBusMessage propertyQuestion(const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    return call;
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

// A property of the portal, asked and answered at once; invalid when it does not answer.
QVariant portalProperty(const QDBusConnection& bus, const QString& interface, const QString& name)
{
    const QDBusMessage reply = bus.call(propertyQuestion(interface, name), QDBus::Block, portalCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

bool isWaylandSession()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    return type == "wayland" || (type.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty());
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
        && (portalProperty(bus, screenCastInterface, QStringLiteral("AvailableSourceTypes")).toUInt()
            & monitorSourceBit);
    QDBusConnection::disconnectFromBus(bus.name());
    return offers;
}

// One conversation with the portal, on the thread of the object that owns it: each step is an asynchronous call,
// each request's Response is subscribed before its call, and one timer holds the whole conversation's deadline.
// Gone before it ended (its owner went), it gives the question up and says nothing.
class PortalOpening final : public QObject
{
    Q_OBJECT

public:
    PortalOpening(QObject* owner, std::chrono::milliseconds limit, std::shared_ptr<const PortalCancel> cancel,
        PortalScreenCast::Opened opened);
    ~PortalOpening() override;
    Q_DISABLE_COPY_MOVE(PortalOpening)

private slots:
    void answer(uint code, const QVariantMap& results, const QDBusMessage& message);

private:
    using Answer = std::function<void(const QVariantMap& results)>;
    using Reply = std::function<void(const QDBusMessage& reply)>;

    void askDevices();
    void createSession();
    void selectDevices();
    void askCursorModes();
    void selectSources(bool embedsCursor);
    void start();
    void openRemote();

    void call(QDBusMessage message, Reply onReply);
    void request(
        const QString& interface, const QString& method, QVariantList arguments, QVariantMap options, Answer onAnswer);
    void stopListening();
    // Closes the request still waiting, which takes the desktop's dialog away.
    void closeRequest();
    void fail(RemoteDesktopError error);
    void finish(std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError> outcome);

    QDBusConnection m_bus;
    const std::shared_ptr<const PortalCancel> m_cancel;
    PortalScreenCast::Opened m_opened;
    QTimer m_deadline;
    bool m_done = false;
    QString m_request;
    Answer m_onAnswer;
    bool m_withInput = false;
    QString m_sessionInterface;
    QString m_tokenKey;
    QString m_savedToken;
    QString m_session;
    std::optional<quint32> m_node;
    bool m_inputGranted = false;
};

PortalOpening::PortalOpening(QObject* owner, std::chrono::milliseconds limit,
    std::shared_ptr<const PortalCancel> cancel, PortalScreenCast::Opened opened)
    : QObject(owner)
    , m_bus(ownConnection())
    , m_cancel(std::move(cancel))
    , m_opened(std::move(opened))
{
    m_deadline.setSingleShot(true);
    // A coarse timer may end the wait early by a twentieth of it.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        closeRequest();
        fail({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("the desktop did not answer in time") });
    });
    if (m_cancel)
        connect(m_cancel.get(), &PortalCancel::cancelled, this, [this] {
            closeRequest();
            fail({ RemoteDesktopError::Code::screenCastDeclined, {} });
        });
    // Started on the next turn of the loop, so that `opened` never runs inside open().
    QMetaObject::invokeMethod(
        this,
        [this, limit] {
            // A cancel that came before the connection above is seen here.
            if (m_cancel && m_cancel->isCancelled())
                return fail({ RemoteDesktopError::Code::screenCastDeclined, {} });
            if (!m_bus.isConnected())
                return fail({ RemoteDesktopError::Code::screenCastFailed, m_bus.lastError().message() });
            m_deadline.start(limit);
            askDevices();
        },
        Qt::QueuedConnection);
}

PortalOpening::~PortalOpening()
{
    if (m_done)
        return;
    m_done = true;
    closeRequest();
    stopListening();
    if (!m_session.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(
            portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

// A remote-desktop session where the portal can take both pointer and keys; else one that only shares.
void PortalOpening::askDevices()
{
    call(propertyQuestion(remoteDesktopInterface, QStringLiteral("AvailableDeviceTypes")),
        [this](const QDBusMessage& reply) {
            const uint devices = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
            m_withInput = (devices & (keyboardDeviceBit | pointerDeviceBit)) == (keyboardDeviceBit | pointerDeviceBit);
            m_sessionInterface = m_withInput ? remoteDesktopInterface : screenCastInterface;
            m_tokenKey = restoreTokenKey(m_sessionInterface);
            createSession();
        });
}

void PortalOpening::createSession()
{
    static std::atomic<int> sessions { 0 };
    request(m_sessionInterface, QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("zarvo%1").arg(sessions.fetch_add(1)) } },
        [this](const QVariantMap& results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            if (m_session.isEmpty())
                return fail({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no session") });
            m_savedToken = Preferences::value(m_tokenKey).toString();
            if (m_withInput)
                selectDevices();
            else
                askCursorModes();
        });
}

void PortalOpening::selectDevices()
{
    QVariantMap choice { { QStringLiteral("types"), keyboardDeviceBit | pointerDeviceBit },
        { QStringLiteral("persist_mode"), persistUntilRevoked } };
    if (!m_savedToken.isEmpty())
        choice.insert(QStringLiteral("restore_token"), m_savedToken);
    request(remoteDesktopInterface, QStringLiteral("SelectDevices"),
        { QVariant::fromValue(QDBusObjectPath(m_session)) }, choice, [this](const QVariantMap&) { askCursorModes(); });
}

void PortalOpening::askCursorModes()
{
    call(propertyQuestion(screenCastInterface, QStringLiteral("AvailableCursorModes")),
        [this](const QDBusMessage& reply) {
            const uint modes = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
            selectSources((modes & embeddedCursorBit) != 0);
        });
}

void PortalOpening::selectSources(bool embedsCursor)
{
    QVariantMap sources { { QStringLiteral("types"), monitorSourceBit }, { QStringLiteral("multiple"), false } };
    if (embedsCursor)
        sources.insert(QStringLiteral("cursor_mode"), embeddedCursorBit);
    // A remote-desktop session keeps its choice through the devices' token.
    if (!m_withInput) {
        sources.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_savedToken.isEmpty())
            sources.insert(QStringLiteral("restore_token"), m_savedToken);
    }
    request(screenCastInterface, QStringLiteral("SelectSources"), { QVariant::fromValue(QDBusObjectPath(m_session)) },
        sources, [this](const QVariantMap&) { start(); });
}

void PortalOpening::start()
{
    request(m_sessionInterface, QStringLiteral("Start"), { QVariant::fromValue(QDBusObjectPath(m_session)), QString() },
        {}, [this](const QVariantMap& results) {
            m_node = firstNode(results);
            if (!m_node)
                return fail({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no stream") });
            m_inputGranted = m_withInput
                && (results.value(QStringLiteral("devices")).toUInt() & (keyboardDeviceBit | pointerDeviceBit)) != 0;
            if (const QString token = results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty())
                Preferences::setValue(m_tokenKey, token);
            openRemote();
        });
}

void PortalOpening::openRemote()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap {};
    call(message, [this](const QDBusMessage& reply) {
        const QDBusUnixFileDescriptor descriptor = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (reply.type() != QDBusMessage::ReplyMessage || !descriptor.isValid())
            return fail({ RemoteDesktopError::Code::screenCastFailed, reply.errorMessage() });
        // The message's descriptor closes with it; ours is a copy.
        const int own = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return fail({ RemoteDesktopError::Code::screenCastFailed, QStringLiteral("no PipeWire remote") });
        finish(std::unique_ptr<PortalScreenCast>(new PortalScreenCast(m_bus, m_session, *m_node, own, m_inputGranted)));
    });
}

void PortalOpening::call(QDBusMessage message, Reply onReply)
{
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, portalCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, onReply = std::move(onReply)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (!m_done)
                onReply(finished->reply());
        });
}

// The method is called with `arguments` and an options map that names the request, and `onAnswer` takes the
// results of its Response.
void PortalOpening::request(
    const QString& interface, const QString& method, QVariantList arguments, QVariantMap options, Answer onAnswer)
{
    static std::atomic<int> requests { 0 };
    const QString token = QStringLiteral("zarvo%1").arg(requests.fetch_add(1));
    const QString sender = m_bus.baseService().mid(1).replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    options.insert(QStringLiteral("handle_token"), token);
    // Subscribed before the call, so an answer that comes at once is not missed.
    if (!m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
            SLOT(answer(uint, QVariantMap, QDBusMessage))))
        return fail({ RemoteDesktopError::Code::screenCastFailed, m_bus.lastError().message() });
    m_request = path;
    m_onAnswer = std::move(onAnswer);
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    arguments << options;
    message.setArguments(arguments);
    call(message, [this, path](const QDBusMessage& reply) {
        // An error while its answer is still awaited; the answer may also have come first.
        if (reply.type() != QDBusMessage::ReplyMessage && m_request == path)
            fail({ RemoteDesktopError::Code::screenCastFailed, reply.errorMessage() });
    });
}

void PortalOpening::answer(uint code, const QVariantMap& results, const QDBusMessage& message)
{
    if (m_done || message.path() != m_request)
        return;
    const Answer onAnswer = std::exchange(m_onAnswer, {});
    stopListening();
    if (code == responseCancelled)
        return fail({ RemoteDesktopError::Code::screenCastDeclined, {} });
    if (code != responseSuccess)
        return fail(
            { RemoteDesktopError::Code::screenCastFailed, QStringLiteral("the desktop refused to share the screen") });
    onAnswer(results);
}

void PortalOpening::stopListening()
{
    if (m_request.isEmpty())
        return;
    m_bus.disconnect(portalService, std::exchange(m_request, {}), requestInterface, QStringLiteral("Response"), this,
        SLOT(answer(uint, QVariantMap, QDBusMessage)));
    m_onAnswer = {};
}

void PortalOpening::closeRequest()
{
    if (!m_request.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(portalService, m_request, requestInterface, QStringLiteral("Close")));
}

// Ends the conversation: the session the portal made is closed, with the connection it lives on.
void PortalOpening::fail(RemoteDesktopError error)
{
    if (m_done)
        return;
    stopListening();
    if (!m_session.isEmpty())
        m_bus.send(QDBusMessage::createMethodCall(
            portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    QDBusConnection::disconnectFromBus(m_bus.name());
    finish(std::unexpected(std::move(error)));
}

void PortalOpening::finish(std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError> outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    stopListening();
    deleteLater();
    // The last use of this object: `opened` may let its owner, and so this, go.
    std::exchange(m_opened, {})(std::move(outcome));
}

void PortalScreenCast::open(
    QObject* context, std::chrono::milliseconds limit, std::shared_ptr<const PortalCancel> cancel, Opened opened)
{
    new PortalOpening(context, limit, std::move(cancel), std::move(opened));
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
