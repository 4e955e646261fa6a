/*
 * Obtains the computer's position from GeoClue over the system D-Bus and keeps the last fix for
 * coordinates(). The public methods queue their bus work onto the object's thread, where the
 * client path and the running and starting flags are used; the cached fix is guarded by a lock and
 * the authorization is atomic, since callers read them directly. A start creates a client if there
 * is none, sets its properties, calls Start and then receives update signals, each of which leads
 * to a read of the new location. A token from the fix gate ties replies to the period in which
 * they were requested, so stop() makes older ones stale.
 */
#include "ZarvoClient/Backend/Device/LocationProvider.h"

#include "ZarvoClient/Backend/Device/LiteralText.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoPlatform/SettingsPanes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zarvo {

namespace {

const QString service = QStringLiteral("org.freedesktop.GeoClue2");
const QString managerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString managerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString clientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString locationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The one error name that onStartFailed() treats as a refusal; others count as temporary failures.
const QString accessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
// GeoClue's accuracy levels: city is its kilometre.
constexpr uint cityAccuracy = 4;
// Ten seconds, after which the bus reports an error reply and the waiting handler runs with that.
constexpr int callTimeoutMs = 10000;

QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

// Builds the message without sending it; callers choose between callAsync() and a plain asyncCall
// whose reply is ignored.
QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage clientPropertySet(const QString& path, const QString& name, const QVariant& value)
{
    // Set expects its third argument to be a D-Bus variant, hence the wrapping; a bare value would
    // be sent with a different signature.
    return call(path, propertiesInterface, QStringLiteral("Set"),
        { clientInterface, name, QVariant::fromValue(QDBusVariant(value)) });
}

// Calls asynchronously and hands the reply to `done` on the receiver's thread.
void callAsync(QObject* receiver, const QDBusMessage& message, std::function<void(const QDBusMessage&)> done)
{
    // The watcher is a child of the receiver, so if the receiver is destroyed first the watcher
    // goes with it and `done` does not run.
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(message, callTimeoutMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver, [watcher, done = std::move(done)] {
        // Deletion is deferred because this code runs inside the watcher's own signal; the reply
        // is still read from it on the next line.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void runOn(QObject* receiver, std::function<void()> job)
{
    // Queued even when the caller is already on that thread, so jobs run later from the event
    // loop, and those from one thread run in the order they were posted.
    QMetaObject::invokeMethod(receiver, std::move(job), Qt::QueuedConnection);
}

QString statusName(LocationProvider::Authorization authorization)
{
    switch (authorization) {
    case LocationProvider::Authorization::notDetermined:
        return QStringLiteral("notDetermined");
    case LocationProvider::Authorization::restricted:
        return QStringLiteral("restricted");
    case LocationProvider::Authorization::denied:
        return QStringLiteral("denied");
    case LocationProvider::Authorization::authorizedAlways:
        return QStringLiteral("authorizedAlways");
    case LocationProvider::Authorization::authorizedWhenInUse:
        return QStringLiteral("authorizedWhenInUse");
    }
    // Reached for a value outside the enumerators. With no default label in the switch, the
    // compiler can warn when a new one is not handled.
    return QStringLiteral("unknown");
}

} // namespace

// The notifier is held by reference and must outlive this object. The pane callback may be empty;
// it is checked before use.
LocationProvider::LocationProvider(Notifier& notifier, QString desktopID, std::function<void(SettingsPane)> openPane)
    : m_desktopID(std::move(desktopID))
    , m_openPane(std::move(openPane))
    , m_notifier(notifier)
{
    // Replies and signals of the bus are delivered to the thread an object lives in.
    if (auto* application = QCoreApplication::instance())
        moveToThread(application->thread());
}

LocationProvider::~LocationProvider() = default;

bool LocationProvider::switchesOn()
{
    // Both preferences are read anew on each call, so a change takes effect at the next check
    // without a restart.
    return Preferences::shareDeviceStatistics() && Preferences::value(QStringLiteral("stats.location")).toBool();
}

void LocationProvider::startIfPermitted()
{
    if (!switchesOn())
        return;
    // Starting a client can prompt the user, so this path goes on only after an earlier grant;
    // requestAuthorization() is the one that may ask.
    if (m_authorization.load() != Authorization::authorizedAlways) {
        Log::app().info(QStringLiteral("Location not started: macOS has not authorized it."));
        return;
    }
    runOn(this, [this] { startNow(); });
    Log::app().info(QStringLiteral("Location updates started."));
}

void LocationProvider::requestAuthorization()
{
    if (!switchesOn())
        return;
    runOn(this, [this] { requestNow(); });
}

void LocationProvider::stop()
{
    // The gate advances at once on the caller's thread, so a location reply checked after this is
    // dropped. Leaving it to the queued stopNow() would let replies handled before that job still
    // store a fix.
    m_fixGate.advance();
    runOn(this, [this] { stopNow(); });
    std::lock_guard lock(m_lock);
    // The old position is forgotten too, so coordinates() returns empty strings until a new fix
    // arrives.
    m_lastFix.reset();
}

LocationProvider::Coordinates LocationProvider::coordinates()
{
    {
        // The inner block releases the lock before preferences are read and the log is written.
        std::lock_guard lock(m_lock);
        if (m_lastFix)
            return { LiteralText::shortestDouble(m_lastFix->latitude),
                LiteralText::shortestDouble(m_lastFix->longitude) };
    }
    // The caller gets an empty pair now and a later call may find the fix. Calling this repeatedly
    // is cheap for the bus, as startNow() returns when a start is running or under way.
    if (m_authorization.load() == Authorization::authorizedAlways && switchesOn()) {
        Log::app().info(QStringLiteral("No location fix cached; restarting updates."));
        runOn(this, [this] { startNow(); });
    }
    return {};
}

void LocationProvider::requestNow()
{
    // Location is on for the machine when GeoClue answers and offers any accuracy at all.
    const QDBusMessage level
        = call(managerPath, propertiesInterface, QStringLiteral("Get"), { managerInterface, "AvailableAccuracyLevel" });
    callAsync(this, level, [this](const QDBusMessage& reply) {
        // An error reply, an empty one and accuracy level 0 are all taken as location being off
        // for the whole machine.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() == 0) {
            warnOff();
            return;
        }
        // Read when the reply arrives and not when the request was made, so a change in between is
        // respected.
        switch (m_authorization.load()) {
        case Authorization::restricted:
        case Authorization::denied:
            Log::app().error(QStringLiteral("Location was previously denied; macOS will not prompt again."));
            m_notifier.notify(Severity::warning,
                QStringLiteral("Location is turned off for Zarvo Client and will not be asked for again. Allow it "
                               "in Settings › Privacy › Location Services."));
            // Runs on this object's thread, from the reply handler.
            if (m_openPane)
                m_openPane(SettingsPane::location);
            break;
        case Authorization::authorizedAlways:
            Log::app().info(QStringLiteral("Location already authorized."));
            break;
        case Authorization::notDetermined:
            Log::app().info(QStringLiteral("Requesting Location authorization."));
            // GeoClue asks its agent when a client starts: starting is the request.
            startNow();
            break;
        case Authorization::authorizedWhenInUse:
            Log::app().info(QStringLiteral("Location authorization status is unrecognised: %1")
                                .arg(statusName(m_authorization.load())));
            break;
        }
    });
}

void LocationProvider::warnOff()
{
    Log::app().error(QStringLiteral("Location is switched off for this Mac entirely; nothing to request."));
    m_notifier.notify(Severity::warning,
        QStringLiteral("Location Services are turned off for this computer, so coordinates cannot be collected. "
                       "Turn them on in Settings › Privacy › Location Services."));
}

void LocationProvider::startNow()
{
    // m_starting covers the wait between the request and the answer to Start. Without it a second
    // call in that time would create a second client.
    if (m_running || m_starting)
        return;
    // Each way out must clear this again: a failed CreateClient does so in withClient(), and a
    // reply to Start does so in callStart(). If it stayed set, no later start would get through.
    m_starting = true;
    withClient([this] { callStart(); });
}

void LocationProvider::withClient(std::function<void()> next)
{
    // An existing client is reused, so a start after a stop goes straight to Start. In that case
    // `next` runs before this method returns, otherwise after the reply; if creation fails it is
    // dropped.
    if (!m_clientPath.isEmpty()) {
        next();
        return;
    }
    callAsync(this, call(managerPath, managerInterface, QStringLiteral("CreateClient"), {}),
        [this, next = std::move(next)](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                m_starting = false;
                onStartFailed(reply.errorName(), reply.errorMessage());
                return;
            }
            m_clientPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
            // Connected before Start is sent, so that the first update is not missed. The slot is
            // found by its name and parameter text, which must match the declaration.
            bus().connect(service, m_clientPath, clientInterface, QStringLiteral("LocationUpdated"), this,
                SLOT(onLocationUpdated(QDBusMessage)));
            // The bus keeps the order of one sender's calls: both are set before Start arrives.
            bus().asyncCall(clientPropertySet(m_clientPath, QStringLiteral("DesktopId"), m_desktopID), callTimeoutMs);
            bus().asyncCall(
                clientPropertySet(m_clientPath, QStringLiteral("RequestedAccuracyLevel"), cityAccuracy), callTimeoutMs);
            next();
        });
}

void LocationProvider::callStart()
{
    // Taken when Start is sent. If stop() advances the gate before the answer comes, the token is
    // no longer current.
    const std::uint64_t token = m_fixGate.current();
    callAsync(this, call(m_clientPath, clientInterface, QStringLiteral("Start"), {}),
        [this, token](const QDBusMessage& reply) {
            m_starting = false;
            if (reply.type() != QDBusMessage::ReplyMessage) {
                onStartFailed(reply.errorName(), reply.errorMessage());
                return;
            }
            // While Start was pending, a queued stopNow() found m_running false and sent nothing.
            // The Stop that is then still owed goes out in the other branch.
            if (m_fixGate.isCurrent(token))
                m_running = true;
            else // stopped while starting
                bus().asyncCall(call(m_clientPath, clientInterface, QStringLiteral("Stop"), {}), callTimeoutMs);
            // GeoClue's acceptance of Start counts as the grant. On the first one this queues
            // another startNow(), which returns at once if m_running is set.
            setAuthorization(Authorization::authorizedAlways);
        });
}

void LocationProvider::stopNow()
{
    // Stop goes out just for a client that is running; a start still pending is dealt with by its
    // reply. The client path is kept for the next start.
    if (!m_running)
        return;
    m_running = false;
    bus().asyncCall(call(m_clientPath, clientInterface, QStringLiteral("Stop"), {}), callTimeoutMs);
}

void LocationProvider::onStartFailed(const QString& errorName, const QString& errorText)
{
    // A refusal is recorded, which also stops and clears the fix through setAuthorization(). Other
    // failures leave the authorization as it was, so a later call can try again.
    if (errorName == accessDenied) {
        setAuthorization(Authorization::denied);
        return;
    }
    // The error name stands in when the bus gives no readable text.
    Log::client(QStringLiteral("Location unavailable: ") + (errorText.isEmpty() ? errorName : errorText));
    // GeoClue may have restarted without the client object: the next start makes a new one.
    if (!m_clientPath.isEmpty()) {
        // Disconnected while the path is still known, because the arguments must equal those of
        // the connect.
        bus().disconnect(service, m_clientPath, clientInterface, QStringLiteral("LocationUpdated"), this,
            SLOT(onLocationUpdated(QDBusMessage)));
        m_clientPath.clear();
    }
}

void LocationProvider::setAuthorization(Authorization authorization)
{
    // exchange stores the new state and returns the old one in a single step. A repeated answer
    // ends here, so the Start reply that follows a restart does not trigger yet another start or
    // stop.
    if (m_authorization.exchange(authorization) == authorization)
        return;
    // A grant reads the switches again; a switch turned off meanwhile stops what the grant started.
    if (authorization == Authorization::authorizedAlways && switchesOn())
        startIfPermitted();
    else
        stop();
}

void LocationProvider::onLocationUpdated(const QDBusMessage& message)
{
    // The signal carries two object paths, the previous location and the new one; the second is
    // used.
    if (message.arguments().size() < 2)
        return;
    // The token is taken as the signal arrives, so a stop() during the read that follows makes its
    // result stale.
    readFix(message.arguments().at(1).value<QDBusObjectPath>().path(), m_fixGate.current());
}

void LocationProvider::readFix(const QString& locationPath, std::uint64_t token)
{
    // GetAll fetches latitude and longitude in one reply, so the pair cannot mix two positions.
    callAsync(this, call(locationPath, propertiesInterface, QStringLiteral("GetAll"), { locationInterface }),
        [this, token](const QDBusMessage& reply) {
            // Checked again on arrival: a fix requested before stop() must not refill the cache
            // that stop() has cleared.
            if (!m_fixGate.isCurrent(token) || reply.type() != QDBusMessage::ReplyMessage
                || reply.arguments().isEmpty())
                return;
            // The map arrives still marshalled as a D-Bus argument, and qdbus_cast unpacks it.
            const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
            bool latitudeOK = false;
            bool longitudeOK = false;
            const double latitude = properties.value(QStringLiteral("Latitude")).toDouble(&latitudeOK);
            const double longitude = properties.value(QStringLiteral("Longitude")).toDouble(&longitudeOK);
            // The flags tell a missing or unreadable value from a real 0, which is a valid
            // coordinate on the equator or the prime meridian.
            if (!latitudeOK || !longitudeOK)
                return;
            {
                // The lock ends with this block, before the signal is emitted, so a directly
                // connected receiver can call coordinates() and take the lock itself.
                std::lock_guard lock(m_lock);
                m_lastFix = Fix { latitude, longitude };
            }
            Log::app().info(QStringLiteral("Location fix received."));
            emit locationUpdated();
        });
}

} // namespace zarvo
