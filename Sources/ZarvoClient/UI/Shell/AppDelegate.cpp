/*
 * Turns input from outside the process into signals and bus events. Text messages, a D-Bus signal
 * and banner clicks each have a handler that checks what arrived and then emits a signal,
 * publishes on the EventBus or reveals a file. Input that matches none of the known forms is
 * dropped without a reply. m_listening keeps the D-Bus connection from being made twice.
 */
#include "ZarvoClient/UI/Shell/AppDelegate.h"

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QDBusConnection>

namespace zarvo {

namespace {
const QString vaultPath = QStringLiteral("/com/tessarivane/zarvo");
const QString vaultInterface = QStringLiteral("com.tessarivane.zarvo");
const QString vaultMember = QStringLiteral("widgetEntriesChanged");
} // namespace

const QString AppDelegate::authCallbackPrefix = QStringLiteral("tessarivane://auth/");

AppDelegate::AppDelegate(IsKnownWidget isKnownWidget, QObject* parent)
    : QObject(parent)
    , m_isKnownWidget(std::move(isKnownWidget))
{
}

bool AppDelegate::listenForVaultChanges()
{
    if (m_listening)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Becomes true just when the bus is there and the connection was made, so a failed call can be
    // repeated later. SLOT looks the handler up by name at run time: renaming it or changing its
    // parameter breaks this without a compile error.
    m_listening = bus.isConnected()
        && bus.connect(
            QString(), vaultPath, vaultInterface, vaultMember, this, SLOT(handleWidgetEntriesChanged(QString)));
    return m_listening;
}

void AppDelegate::stopListening()
{
    if (!m_listening)
        return;
    // The arguments must match those of the connect call exactly, or the connection is not found
    // and stays in place.
    QDBusConnection::sessionBus().disconnect(
        QString(), vaultPath, vaultInterface, vaultMember, this, SLOT(handleWidgetEntriesChanged(QString)));
    m_listening = false;
}

void AppDelegate::handleMessage(const QString& message)
{
    if (message == QStringLiteral("activate")) {
        emit activationRequested();
        return;
    }
    if (!message.startsWith(authCallbackPrefix))
        return;
    // The log line leaves the URL itself out; it travels on in the signal.
    Log::client(QStringLiteral("Received an auth callback URL"));
    emit authCallbackReceived(message);
}

void AppDelegate::handleWidgetEntriesChanged(const QString& widgetId)
{
    // Any process of the session may send the signal: only a widget the client has is reloaded.
    if (widgetId.isEmpty() || !m_isKnownWidget || !m_isKnownWidget(widgetId))
        return;
    EventBus::shared().publish(AppEvents::widgetEntriesChanged { widgetId });
}

void AppDelegate::handleBannerResponse(const QMap<QString, QString>& userInfo)
{
    // A missing key gives an empty string, which matches no branch, so the click then does
    // nothing.
    const QString action = userInfo.value(QStringLiteral("action"));
    if (action == QStringLiteral("reveal-file")) {
        // The user info is what the client posted the banner with, so the path is one it announced.
        const QString path = userInfo.value(QStringLiteral("path"));
        if (!path.isEmpty())
            FileReveal::reveal(path);
    } else if (action == QStringLiteral("focus-app")) {
        emit activationRequested();
    } else if (action == QStringLiteral("open-updates")) {
        // The window is asked to the front before the route is requested.
        emit activationRequested();
        emit routeRequested(AppRoute::app(AppPage::settings));
    } else if (action == QStringLiteral("open-protection-rules")) {
        emit widgetWindowRequested(QStringLiteral("protection-rules"));
    }
}

} // namespace zarvo
