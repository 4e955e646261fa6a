#include "ZarvoPlatform/FreedesktopBanners.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

namespace zarvo {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// Clicking the banner itself; the only action offered, so the label is rarely shown.
const QString defaultAction = QStringLiteral("default");
constexpr int callTimeoutMs = 5000;

QDBusMessage serviceCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

BannerError serviceError(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return { BannerError::Code::unavailable, error.message() };
    default:
        return { BannerError::Code::rejected, error.message() };
    }
}

} // namespace

std::unique_ptr<SystemBanners> SystemBanners::create()
{
    return std::make_unique<FreedesktopBanners>(QStringLiteral("Zarvo Client"), QStringLiteral("zarvo-client"));
}

FreedesktopBanners::FreedesktopBanners(QString applicationName, QString iconName)
    : m_applicationName(std::move(applicationName))
    , m_iconName(std::move(iconName))
{
    // Replies and signals of the bus are delivered to the thread an object lives in.
    if (auto* application = QCoreApplication::instance())
        moveToThread(application->thread());
}

std::expected<void, BannerError> FreedesktopBanners::authorization()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::unexpected(BannerError { BannerError::Code::noSessionBus, bus.lastError().message() });
    const QDBusMessage reply
        = bus.call(serviceCall(QStringLiteral("GetServerInformation")), QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return std::unexpected(serviceError(QDBusError(reply)));
    return {};
}

void FreedesktopBanners::post(BannerRequest request, std::function<void(const PostResult&)> done)
{
    QMetaObject::invokeMethod(
        this, [this, request = std::move(request), done = std::move(done)] { postNow(request, done); },
        Qt::QueuedConnection);
}

void FreedesktopBanners::withdraw(const QString& identifier)
{
    QMetaObject::invokeMethod(
        this, [this, identifier] { withdrawNow(identifier); }, Qt::QueuedConnection);
}

void FreedesktopBanners::setResponseHandler(std::function<void(const BannerResponse&)> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_responseHandler = std::move(handler);
}

void FreedesktopBanners::postNow(const BannerRequest& request, const std::function<void(const PostResult&)>& done)
{
    const auto report = [&done](const PostResult& result) {
        if (done)
            done(result);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        report(std::unexpected(BannerError { BannerError::Code::noSessionBus, bus.lastError().message() }));
        return;
    }
    listenToService();

    auto [entry, isNew] = m_shown.try_emplace(request.identifier);
    const uint replacesID = isNew ? 0 : entry->second.serverID;
    entry->second = Shown { replacesID, request.userInfo, false };

    QDBusMessage call = serviceCall(QStringLiteral("Notify"));
    // The icon by its theme name, and the desktop entry the service may take the name and icon from.
    call << m_applicationName << replacesID << m_iconName << request.title << request.body
         << QStringList { defaultAction, tr("Open") } << QVariantMap { { QStringLiteral("desktop-entry"), m_iconName } }
         << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, identifier = request.identifier, done](auto*) {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            const auto entry = m_shown.find(identifier);
            if (reply.isError()) {
                if (entry != m_shown.end() && entry->second.serverID == 0)
                    m_shown.erase(entry);
                if (done)
                    done(std::unexpected(serviceError(reply.error())));
                return;
            }
            if (entry != m_shown.end()) {
                // A restarted service numbers from 1 again: an older banner holding this number is gone, and a
                // click on the new one must not bring back the old one's path or action.
                if (const auto stale = findByServerID(reply.value()); stale != m_shown.end() && stale != entry)
                    m_shown.erase(stale);
                entry->second.serverID = reply.value();
                if (entry->second.withdrawn) {
                    closeOnService(reply.value());
                    m_shown.erase(entry);
                }
            }
            if (done)
                done({});
        });
}

void FreedesktopBanners::withdrawNow(const QString& identifier)
{
    const auto entry = m_shown.find(identifier);
    if (entry == m_shown.end())
        return;
    if (entry->second.serverID == 0) {
        // The service has not numbered it yet; it is closed as soon as it has.
        entry->second.withdrawn = true;
        return;
    }
    closeOnService(entry->second.serverID);
    m_shown.erase(entry);
}

void FreedesktopBanners::closeOnService(uint serverID)
{
    QDBusMessage call = serviceCall(QStringLiteral("CloseNotification"));
    call << serverID;
    QDBusConnection::sessionBus().asyncCall(call, callTimeoutMs);
}

void FreedesktopBanners::listenToService()
{
    if (m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Naming the service makes the bus drop signals of anyone else.
    m_listening = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)))
        && bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
            SLOT(onNotificationClosed(uint, uint)));
}

std::map<QString, FreedesktopBanners::Shown>::iterator FreedesktopBanners::findByServerID(uint id)
{
    return std::find_if(
        m_shown.begin(), m_shown.end(), [id](const auto& entry) { return id != 0 && entry.second.serverID == id; });
}

void FreedesktopBanners::onActionInvoked(uint id, const QString& actionKey)
{
    const auto entry = findByServerID(id);
    if (entry == m_shown.end() || actionKey != defaultAction)
        return;
    const BannerResponse response { entry->first, entry->second.userInfo };
    std::function<void(const BannerResponse&)> handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_responseHandler;
    }
    if (handler)
        handler(response);
}

void FreedesktopBanners::onNotificationClosed(uint id, uint /*reason*/)
{
    if (const auto entry = findByServerID(id); entry != m_shown.end())
        m_shown.erase(entry);
}

} // namespace zarvo
