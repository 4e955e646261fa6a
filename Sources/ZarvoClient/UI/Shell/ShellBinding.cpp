#include "ZarvoClient/UI/Shell/ShellBinding.h"

#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"
#include "ZarvoClient/UI/Shell/TopBar.h"

namespace zarvo {

ShellBinding::ShellBinding(AppModel& model, RootView& root, StatusItemController& tray, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_root(root)
    , m_tray(tray)
{
    connect(&model, &AppModel::routeChanged, this, &ShellBinding::showRoute);
    connect(&model, &AppModel::activeAccountChanged, this, &ShellBinding::showRoute);
    connect(
        &model, &AppModel::towerConnectedChanged, this, [this] { m_root.setTowerConnected(m_model.towerConnected()); });
    connect(&model, &AppModel::libOQSAvailableChanged, this, &ShellBinding::showLibrary);
    connect(&model, &AppModel::libOQSDiagnosticsChanged, this, &ShellBinding::showLibrary);
    connect(&model, &AppModel::unreadNotificationsChanged, this,
        [this] { m_root.setUnreadNotifications(int(qMin<qint64>(m_model.unreadNotifications(), INT_MAX))); });
    connect(&model.transfer(), &TransferViewModel::qkdActivityChanged, this,
        [this] { m_root.setActivity(m_model.transfer().qkdActivity()); });
    connect(&model, &AppModel::connectionStateChanged, this, [this] {
        m_root.setConnectionState(m_model.connectionState());
        showTray();
    });
    for (const auto changed : { &AppModel::selectedProfileChanged, &AppModel::sessionDurationChanged,
             &AppModel::connectionIssueChanged, &AppModel::connectionDataChanged })
        connect(&model, changed, this, &ShellBinding::showTray);

    connect(&root, &RootView::routeChosen, &model, &AppModel::setRoute);
    connect(&root, &RootView::reloadRequested, this, &ShellBinding::reload);
    connect(&root, &RootView::reconnectRequested, &model, qOverload<>(&AppModel::connect));
    connect(&root, &RootView::disconnectRequested, &model, &AppModel::disconnect);
    connect(&root, &RootView::towerWatchChanged, &model, [this](bool running) {
        if (running)
            m_model.startTowerWatch();
        else
            m_model.stopTowerWatch();
    });
    connect(&model, &AppModel::connectionDataRefreshed, root.topBar(), &TopBar::finishReload);
    connect(&tray, &StatusItemController::connectRequested, &model, qOverload<>(&AppModel::connect));
    connect(&tray, &StatusItemController::disconnectRequested, &model, &AppModel::disconnect);

    m_root.setTowerConnected(model.towerConnected());
    showLibrary();
    m_root.setUnreadNotifications(int(qMin<qint64>(model.unreadNotifications(), INT_MAX)));
    m_root.setActivity(model.transfer().qkdActivity());
    m_root.setConnectionState(model.connectionState());
    showRoute();
    showTray();
    // The session duration the tray shows is read off the GUI thread while connected.
    model.setConnectionPolling(true);
}

QString ShellBinding::profileDisplayName(const ProfileRecord& profile)
{
    if (!profile.name.isEmpty())
        return profile.name;
    const qsizetype dot = profile.profile.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? profile.profile.left(dot) : profile.profile;
}

TrayStatus ShellBinding::trayStatus(const AppModel& model)
{
    TrayStatus status;
    status.state = model.connectionState();
    if (model.selectedProfile())
        status.profileName = profileDisplayName(*model.selectedProfile());
    status.duration = model.sessionDuration();
    status.issue = model.connectionIssue();
    status.localAddress = valueOf(model.connectionData(), QStringLiteral("Local IP"));
    return status;
}

void ShellBinding::showRoute()
{
    m_root.setRoute(m_model.route(), m_model.activeAccount().has_value());
}

void ShellBinding::showLibrary()
{
    m_root.setPostQuantumLibrary(m_model.libOQSAvailable(), m_model.libOQSDiagnostics());
}

void ShellBinding::showTray()
{
    m_tray.setStatus(trayStatus(m_model));
}

void ShellBinding::reload()
{
    m_model.loadStartupPayload();
    m_model.reconcileFromCheckLogs();
    // The spin ends when the details arrive; the first two have answered already.
    m_model.refreshConnectionData();
}

} // namespace zarvo
