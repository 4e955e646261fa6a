/*
 * Wires the view-model to the window and the tray in both directions. Model signals lead to
 * setters on the views, and requests from the views lead to model operations, whose own signals
 * then bring the result back. The constructor makes the connections first and then pushes the
 * current values once. Route and tray status each depend on several model parts, so showRoute and
 * showTray read all of them afresh whichever signal arrived.
 */
#include "ZarvoClient/UI/Shell/ShellBinding.h"

#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"

namespace zarvo {

ShellBinding::ShellBinding(AppModel& model, RootView& root, StatusItemController& tray, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_root(root)
    , m_tray(tray)
{
    // A change of route and a change of active account share one slot, because the root view needs
    // both to decide between the gate and a page.
    connect(&model, &AppModel::routeChanged, this, &ShellBinding::showRoute);
    connect(&model, &AppModel::languageChanged, &m_root, &RootView::setLanguage);
    ConnectionViewModel& connection = model.connection();
    connect(&model.accounts(), &AccountsViewModel::activeAccountChanged, this, &ShellBinding::showRoute);
    TowerViewModel& tower = model.tower();
    ConnectionSessionViewModel& session = model.session();
    connect(&tower, &TowerViewModel::towerConnectedChanged, &m_root, &RootView::setTowerConnected);
    connect(&connection, &ConnectionViewModel::libOQSChanged, &m_root, &RootView::setPostQuantumLibrary);
    connect(&model.notifications(), &NotificationsViewModel::unreadNotificationsChanged, this, [this] {
        // The model counts in 64 bits and the view in int. The count is capped before the cast, so
        // 3000000000 becomes 2147483647 instead of a wrong or negative number.
        m_root.setUnreadNotifications(int(qMin<qint64>(m_model.notifications().unreadNotifications(), INT_MAX)));
    });
    connect(&model.transfer(), &TransferViewModel::qkdActivityChanged, this,
        [this] { m_root.setActivity(m_model.transfer().qkdActivity()); });
    connect(&connection, &ConnectionViewModel::connectionStateChanged, this, [this](ConnectionState state) {
        // The root view uses the state to switch its reconnect shortcut on or off; the tray and
        // the context menu get it through the combined status.
        m_root.setConnectionState(state);
        showTray();
    });
    connect(&model.accounts(), &AccountsViewModel::selectedProfileChanged, this, &ShellBinding::showTray);
    // The tray's line weighs the state, the profile, the time, the issue and the address together.
    connect(&session, &ConnectionSessionViewModel::sessionDurationChanged, this, &ShellBinding::showTray);
    connect(&session, &ConnectionSessionViewModel::connectionDataChanged, this, &ShellBinding::showTray);
    connect(&connection, &ConnectionViewModel::connectionIssueChanged, this, &ShellBinding::showTray);
    connect(&connection, &ConnectionViewModel::reconnectReasonChanged, this, &ShellBinding::showTray);

    connect(&root, &RootView::routeChosen, &model, &AppModel::setRoute);
    connect(&root, &RootView::reloadRequested, this, &ShellBinding::reload);
    // ConnectionViewModel::connect is overloaded; qOverload<>() picks the one without arguments,
    // as the signal carries none.
    connect(&root, &RootView::reconnectRequested, &connection, qOverload<>(&ConnectionViewModel::connect));
    connect(&root, &RootView::connectRequested, &connection, qOverload<>(&ConnectionViewModel::connect));
    connect(&root, &RootView::disconnectRequested, &connection, &ConnectionViewModel::disconnect);
    // Connected before the first showRoute below, since that call can already bring up the
    // start-up screen or a page and so emit the signal that starts the watch. The tower is the
    // context object, so the connection ends with it and the captured reference is not used
    // afterwards.
    connect(&root, &RootView::towerWatchChanged, &tower, [&tower](bool running) {
        if (running)
            tower.startTowerWatch();
        else
            tower.stopTowerWatch();
    });
    connect(&session, &ConnectionSessionViewModel::connectionDataRefreshed, &root, &RootView::finishReload);
    connect(&tray, &StatusItemController::connectRequested, &connection, qOverload<>(&ConnectionViewModel::connect));
    connect(&tray, &StatusItemController::disconnectRequested, &connection, &ConnectionViewModel::disconnect);

    // The signals above report only later changes, so the present values are handed over here.
    m_root.setTowerConnected(tower.towerConnected());
    m_root.setPostQuantumLibrary(connection.libOQSAvailable(), connection.libOQSDiagnostics());
    m_root.setUnreadNotifications(int(qMin<qint64>(model.notifications().unreadNotifications(), INT_MAX)));
    m_root.setActivity(model.transfer().qkdActivity());
    m_root.setConnectionState(connection.connectionState());
    m_root.setLanguage(model.language());
    showRoute();
    // m_shownTray is still empty and compares unequal to any status, so this first call always
    // reaches the tray and the menu.
    showTray();
    // The tray shows the session's time while connected.
    session.setSessionTimeShown(true);
}

QString ShellBinding::profileDisplayName(const ProfileRecord& profile)
{
    if (!profile.name.isEmpty())
        return profile.name;
    // "office.conf" becomes "office" and "a.b.conf" becomes "a.b". With no dot, or only a leading
    // one as in ".conf", the file name stays whole, so the result is not cut down to nothing.
    const qsizetype dot = profile.profile.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? profile.profile.left(dot) : profile.profile;
}

// Builds the whole status from scratch and keeps nothing between calls, so showTray can compare
// two results by value. Without a selected profile the profile name keeps its default.
TrayStatus ShellBinding::trayStatus(const AppModel& model)
{
    TrayStatus status;
    const ConnectionViewModel& connection = model.connection();
    status.state = connection.connectionState();
    status.reconnecting = connection.reconnectReason().has_value();
    if (model.accounts().selectedProfile())
        status.profileName = profileDisplayName(*model.accounts().selectedProfile());
    status.duration = model.session().sessionDuration();
    status.issue = connection.connectionIssue();
    status.localAddress = valueOf(model.session().connectionData(), QStringLiteral("Local IP"));
    return status;
}

void ShellBinding::showRoute()
{
    m_root.setRoute(m_model.route(), m_model.accounts().activeAccount().has_value());
}

void ShellBinding::showTray()
{
    const TrayStatus status = trayStatus(m_model);
    // Several signals can lead here for one change; an equal status stops before the tray and the
    // context menu are filled again.
    if (status == m_shownTray)
        return;
    m_shownTray = status;
    m_tray.setStatus(status);
    m_root.setMenuStatus(status);
}

void ShellBinding::reload()
{
    m_model.loadStartupPayload();
    m_model.connection().reconcileFromCheckLogs();
    // The spin ends when the details arrive; the first two have answered already.
    m_model.session().refreshConnectionData();
}

} // namespace zarvo
