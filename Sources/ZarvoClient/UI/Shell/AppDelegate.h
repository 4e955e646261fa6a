#pragma once

#include "ZarvoClient/UI/Model/AppRoute.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace zarvo {

// Where everything from outside the process arrives: messages of later launches (the sign-in URL or
// "activate"), the vault host's change signal on the session bus and clicks on the client's banners. It
// decides what each asks for; the composition root carries it out through the signals.
class AppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    using IsKnownWidget = std::function<bool(const QString& widgetId)>;

    static const QString authCallbackPrefix;

    // `isKnownWidget` tells the widget ids the vault signal may name.
    explicit AppDelegate(IsKnownWidget isKnownWidget, QObject* parent = nullptr);

    // Starts listening for the vault host's com.tessarivane.zarvo.widgetEntriesChanged(widgetId) on
    // /com/tessarivane/zarvo; false without a session bus.
    bool listenForVaultChanges();
    void stopListening();

    // A later launch's message, or this launch's own command line.
    void handleMessage(const QString& message);
    // A click on one of the client's banners, with the user info the client posted it with.
    void handleBannerResponse(const QMap<QString, QString>& userInfo);

public slots:
    void handleWidgetEntriesChanged(const QString& widgetId);

signals:
    // The main window should come to the front.
    void activationRequested();
    // A "tessarivane://auth/…" URL arrived (logged already).
    void authCallbackReceived(const QString& url);
    void routeRequested(const AppRoute& route);
    // The widget's own window should open (or come to the front).
    void widgetWindowRequested(const QString& widgetId);

private:
    IsKnownWidget m_isKnownWidget;
    bool m_listening = false;
};

} // namespace zarvo
