#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Backend/Wiring/SessionRemoteDesktop.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoClient/RemoteDesktop/ControlPlaneOpener.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/SessionStarter.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Components/UninstallControl.h"
#include "ZarvoClient/UI/Components/WindowRoles.h"
#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedView.h"
#include "ZarvoClient/UI/Features/Connection/NetworkPage.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsPage.h"
#include "ZarvoClient/UI/Features/Protection/PCScanWidget.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRulesWidget.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopConsentScreen.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPage.h"
#include "ZarvoClient/UI/Features/Widgets/BuiltInWidgetViews.h"
#include "ZarvoClient/UI/Features/Widgets/OssiaWidgetRegistration.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetsPage.h"
#include "ZarvoClient/UI/MainWindow.h"
#include "ZarvoClient/UI/MainWindowActivation.h"
#include "ZarvoClient/UI/MainWindowFrame.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Model/BackendAppServices.h"
#include "ZarvoClient/UI/Model/ProviderLocationSwitch.h"
#include "ZarvoClient/UI/Model/ServiceTunnelRepair.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"
#include "ZarvoClient/UI/Model/SettingsCardBinding.h"
#include "ZarvoClient/UI/Shell/AfterFirstFrame.h"
#include "ZarvoClient/UI/Shell/AppDelegate.h"
#include "ZarvoClient/UI/Shell/BrandLogo.h"
#include "ZarvoClient/UI/Shell/BrowserDriveOpener.h"
#include "ZarvoClient/UI/Shell/DataRoot.h"
#include "ZarvoClient/UI/Shell/FirstFrameReport.h"
#include "ZarvoClient/UI/Shell/ModelNetworkPageModel.h"
#include "ZarvoClient/UI/Shell/ModelSettingsPageModel.h"
#include "ZarvoClient/UI/Shell/ModelWidgetPageModel.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/ShellBinding.h"
#include "ZarvoClient/UI/Shell/SingleInstance.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"
#include "ZarvoClient/UI/Shell/TerminationSignals.h"
#include "ZarvoClient/UI/Shell/TransferScreens.h"
#include "ZarvoClient/UI/Shell/TwoFactorSheets.h"
#include "ZarvoClient/UI/Shell/WindowDragArea.h"
#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/InstalledInstance.h"
#include "ZarvoFoundation/ProgramArguments.h"
#include "ZarvoPlatform/LogindSleepWatch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <pthread.h>
#include <thread>

namespace {

// From the first frame until the launch steps' work is done.
constexpr std::chrono::seconds startupSettled { 2 };

// The widgets whose entries the vault host changes.
bool isVaultWidget(const QString& widgetId)
{
    return widgetId == QStringLiteral("password-vault") || widgetId == QStringLiteral("secure-notes");
}

// The program's name, version and maker over the window; it closes itself.
void showAbout(QWidget& window)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About"),
        QStringLiteral("Zarvo Client %1").arg(QStringLiteral(ZARVO_VERSION)), QMessageBox::Ok, &window);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setInformativeText(QStringLiteral("The company VPN, file transfer, protection and password vault of this "
                                           "computer, by Tessarivane."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void bringForward(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

// The widgets that exist so far, each over the services the back end installed.
void registerWidgetViews(zarvo::WidgetViewFactory& factory, zarvo::VaultServices& vault,
    zarvo::RemoteDesktopSessionModel& remoteDesktop, zarvo::ProtectionViewModel& protection)
{
    zarvo::registerBuiltInWidgetViews(factory, vault, remoteDesktop);
    factory.registerView(QStringLiteral("protection-rules"),
        [&protection](zarvo::WidgetPageModel&) -> QWidget* { return new zarvo::ProtectionRulesWidget(protection); });
    factory.registerView(QStringLiteral("pc-scan"),
        [&protection](zarvo::WidgetPageModel&) -> QWidget* { return new zarvo::PCScanWidget(protection); });
}

// The throughput chart over the model's traffic samples.
QWidget* speedViewFor(const zarvo::AppModel& model)
{
    auto* view = new zarvo::SpeedView;
    const auto showState
        = [view](zarvo::ConnectionState state) { view->setConnected(state == zarvo::ConnectionState::connected); };
    QObject::connect(&model.session(), &zarvo::ConnectionSessionViewModel::trafficSamplesChanged, view,
        &zarvo::SpeedView::setSamples);
    QObject::connect(&model.connection(), &zarvo::ConnectionViewModel::connectionStateChanged, view, showState);
    showState(model.connection().connectionState());
    view->setSamples(model.session().trafficSamples());
    return view;
}

// The window, the tray item and the view-model between the back end's start and stop; returns the exit
// status. Everything made here goes before the back end's services do. `later` runs once the window is painted.
int runShell(
    zarvo::Backend& backend, zarvo::AppDelegate& delegate, const QString& message, const std::function<void()>& later)
{
    zarvo::BackendAppServices services(backend);
    // Outlives the model, which holds the computer's sleep through it while connected.
    zarvo::LogindSleepWatch sleepWatch;
    zarvo::AppModel model(services);

    zarvo::RDPSession remoteDesktop(zarvo::CompanyPolicy::shared(), zarvo::NotificationStore::shared());
    const zarvo::ScopedInstall installedRemoteDesktop(remoteDesktop);
    backend.registerRemoteDesktop(std::make_shared<zarvo::SessionRemoteDesktop>(remoteDesktop));
    const zarvo::SessionStarter remoteDesktopStarts(remoteDesktop);
    zarvo::ControlPlaneOpener remoteDesktopControlPlane(remoteDesktop);
    zarvo::WidgetViewFactory widgetViews;
    zarvo::SessionRemoteDesktopModel remoteDesktopModel(remoteDesktop, zarvo::CompanyPolicy::shared());
    registerWidgetViews(widgetViews, services.vaultServices(), remoteDesktopModel, model.protection());
    zarvo::registerOssiaWidgetView(widgetViews, services.assistantServices(), model.assistant());
    zarvo::ModelWidgetPageModel widgetModel(model);
    zarvo::ModelNetworkPageModel networkPageModel(model);
    zarvo::ModelSettingsPageModel settingsPageModel(model);
    zarvo::WidgetWindowController widgetWindows(widgetViews);
    const zarvo::ScopedInstall installedWidgetWindows(widgetWindows);
    // The uninstall closes every widget window before it removes their data.
    backend.setWidgetWindowCloser([&widgetWindows] {
        for (const zarvo::WidgetDescriptor& widget : zarvo::WidgetRegistry::all())
            widgetWindows.close(widget.id);
    });

    // The company drive opens in a window of its own; the browser takes its links to other sites.
    zarvo::BrowserDriveOpener browser;
    zarvo::CompanyDriveWindow driveOpener(browser);
    zarvo::ServiceTunnelRepair tunnelRepair(
        backend.vpnRuntime(), backend.tunnelManager(), backend.extensionInstaller());
    zarvo::ProviderLocationSwitch locationSwitch(backend.location());
    zarvo::SettingsCardBinding settingsCards(backend, model, zarvo::SecurityAgent::shared());
    zarvo::SettingsFiles settingsFiles;
    zarvo::SettingsServices settingsServices { tunnelRepair, locationSwitch, settingsFiles,
        [] { zarvo::NotificationStore::shared().requestBannerAuthorization(); },
        [&settingsCards] { return settingsCards.permissions(); }, [&settingsCards] { return settingsCards.about(); } };

    zarvo::StatusItemController tray;
    // Before the window: its frame's last write goes after it.
    zarvo::MainWindowFrame windowFrame;
    zarvo::MainWindow window(windowFrame);
    auto* afterFirstFrame = new zarvo::AfterFirstFrame(window);
    auto* root = new zarvo::RootView;
    window.setContent(root);
    // The first page shown is made when the window routes to it, every other page on its first visit.
    root->setPageMaker(zarvo::AppPage::widgets, [&widgetModel, &widgetWindows, &widgetViews] {
        return new zarvo::WidgetsPage(widgetModel, widgetWindows, widgetViews);
    });
    zarvo::TransferScreens::placeSharePageOnFirstVisit(model, *root, model.transfer(), driveOpener);
    zarvo::TransferScreens::placeOverlays(model, *root);
    const zarvo::UninstallActions uninstall {
        .tearDown = [&backend](auto scope, auto done) { backend.tearDown(scope, std::move(done)); },
        .trashAppAndQuit = [&backend](auto scope) { return backend.trashAppAndQuit(scope); },
    };
    root->setAccountGateMaker([&model, &uninstall] {
        return new zarvo::AccountGateView(model.accounts(),
            { .brandLogo = new zarvo::BrandLogo,
                .dragArea = new zarvo::WindowDragArea,
                .uninstallControl
                = new zarvo::UninstallControl(zarvo::UninstallControl::Placement::banner, uninstall) });
    });
    root->setPageMaker(zarvo::AppPage::notifications, [&model] {
        auto* page = new zarvo::NotificationsPage(model.notifications());
        QObject::connect(page, &zarvo::NotificationsPage::backRequested, &model,
            [&model] { model.setRoute(zarvo::AppRoute::app(zarvo::AppPage::settings)); });
        return page;
    });
    root->setPageMaker(
        zarvo::AppPage::network, [&] { return new zarvo::NetworkPage(networkPageModel, speedViewFor(model)); });
    const zarvo::RemoteDesktopConsentScreen remoteDesktopConsent(model.remoteDesktop(), *root);
    const zarvo::ShellBinding binding(model, *root, tray);
    const zarvo::TwoFactorSheets twoFactor(model, window);
    // The settings page reads its values when it is made: each visit gets a new one.
    QObject::connect(&model, &zarvo::AppModel::routeChanged, root,
        [&model, &settingsPageModel, &settingsServices, root, shown = false]() mutable {
            const bool settings = model.route() == zarvo::AppRoute::app(zarvo::AppPage::settings);
            if (settings && !shown)
                root->setPageView(
                    zarvo::AppPage::settings, new zarvo::SettingsPage(settingsPageModel, settingsServices));
            shown = settings;
        });

    QObject::connect(&delegate, &zarvo::AppDelegate::activationRequested, &window, [&window] { bringForward(window); });
    QObject::connect(&delegate, &zarvo::AppDelegate::routeRequested, &model, &zarvo::AppModel::setRoute);
    QObject::connect(&delegate, &zarvo::AppDelegate::widgetWindowRequested, &widgetModel,
        [&widgetWindows, &widgetModel](const QString& widgetId) {
            if (const auto widget = zarvo::WidgetRegistry::descriptor(widgetId))
                widgetWindows.open(*widget, widgetModel);
        });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &window, [&model](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        zarvo::MainWindowActivation::restoreKeyWindowIfNeeded();
        model.connection().reconcileFromCheckLogs();
    });
    QObject::connect(&tray, &zarvo::StatusItemController::openRequested, &window, [&window] { bringForward(window); });
    // A peer's request to send a file brings the window forward and, as window managers may refuse that, asks
    // for attention until the window is active (the request expires unseen otherwise).
    backend.setMainWindowActivation([&window] {
        bringForward(window);
        QApplication::alert(&window, 0);
    });
    QObject::connect(&tray, &zarvo::StatusItemController::quitRequested, qApp, &QApplication::quit);
    // Without a tray nothing would lead back to a hidden window: closing it quits.
    window.setGoesOnHidden([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    QObject::connect(&window, &zarvo::MainWindow::quitRequested, qApp, &QApplication::quit);
    QObject::connect(root, &zarvo::RootView::quitRequested, qApp, &QApplication::quit);
    QObject::connect(root, &zarvo::RootView::openRequested, &window, [&window] { bringForward(window); });
    const auto about = [&window] {
        bringForward(window);
        showAbout(window);
    };
    QObject::connect(&tray, &zarvo::StatusItemController::aboutRequested, &window, about);
    QObject::connect(root, &zarvo::RootView::aboutRequested, &window, about);
    const auto checkForUpdates = [&backend] { backend.updates().checkForUpdates(); };
    QObject::connect(&tray, &zarvo::StatusItemController::checkForUpdatesRequested, &window, checkForUpdates);
    QObject::connect(root, &zarvo::RootView::checkForUpdatesRequested, &window, checkForUpdates);
    // The first screen does not show the tray item: it comes after the first frame.
    afterFirstFrame->add([&tray] { tray.install(); });
    afterFirstFrame->add([&backend] { backend.runLaunchSteps(); });
    // The first screen needs no remote desktop: its settings are read, and its broker reached, after it.
    afterFirstFrame->add([&remoteDesktopControlPlane] { remoteDesktopControlPlane.openWithSavedSettings(); });
    // The pages that read the signature engine come once the start screen has given way.
    QObject::connect(
        &model, &zarvo::AppModel::startupFinished, &window, [&backend] { backend.warmSignatureEngineOnceEnrolled(); },
        Qt::SingleShotConnection);
    afterFirstFrame->add(later);
    // Start-up frees much of what it allocated (the first layout and paint, the launch steps' reads), and malloc
    // keeps those pages for reuse; once the launch has settled they go back to the system.
    afterFirstFrame->add([&window] { QTimer::singleShot(startupSettled, &window, [] { malloc_trim(0); }); });

    if (!sleepWatch.start())
        zarvo::Log::app().info(
            QStringLiteral("Sleep and wake are not watched: logind is not reachable on the system bus."));
    model.observeSleepAndWake(sleepWatch);
    model.runStartup();
    // Shown where it was once its kept frame is read.
    window.placeRemembered([&window, &delegate, message] {
        zarvo::FirstFrameReport::watch(window);
        window.show();
        if (message != zarvo::SingleInstance::activateMessage)
            delegate.handleMessage(message);
    });
    // Returns only once an uninstall under way has ended, its outcome shown and acted on by the window.
    const int status = QApplication::exec();
    // A deletion the window showed at once is in the log before the program ends.
    zarvo::NotificationStore::shared().waitForFileWork();

    delegate.stopListening();
    backend.setWidgetWindowCloser({});
    backend.setMainWindowActivation({});
    // The tunnel is left running.
    backend.shutdown();
    // The session goes with this scope.
    backend.registerRemoteDesktop(nullptr);
    tray.remove();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before the application object, which needs a display.
    zarvo::ProgramArguments commandLine { QStringLiteral("ZarvoClient"),
        QStringLiteral("Zarvo Client: the company VPN, file transfer, protection and password vault of this computer."),
        { { QStringLiteral("platform"), QStringLiteral("NAME"),
            QStringLiteral("the windowing system to use, such as xcb or wayland") } },
        QStringLiteral("[tessarivane:LINK]"), true };
    // The windowing toolkit's other options, which it takes out of the command line itself: taken, not listed.
    for (const char* name : { "platformpluginpath", "platformtheme", "plugin", "display", "style", "stylesheet",
             "session", "qwindowgeometry", "qwindowtitle", "qwindowicon" })
        commandLine.options.push_back({ QLatin1String(name), QStringLiteral("VALUE"), {} });
    for (const char* name : { "reverse", "nograb", "dograb", "sync" })
        commandLine.options.push_back({ QLatin1String(name), {}, {} });
    if (const auto status = commandLine.answer(argc, argv))
        return *status;
    zarvo::TerminationSignals::blockInThisThread();
    // One heap for all threads: each thread's own arena kept what the connection's work freed on it, a few KiB more
    // at every connect and disconnect. Small blocks still come from each thread's own cache without the heap's lock.
    mallopt(M_ARENA_MAX, 1);
    QApplication application(argc, argv);
    // Each bus connection takes a few round trips to its daemon: they are made on a thread of their own while
    // the theme is set up. Asking for a bus meanwhile waits for its connection rather than making another.
    std::jthread busConnections([] {
        pthread_setname_np(pthread_self(), "BusConnections");
        QDBusConnection::sessionBus();
        QDBusConnection::systemBus();
    });
    QApplication::setApplicationName(QStringLiteral("Zarvo Client"));
    QApplication::setOrganizationName(QStringLiteral("Tessarivane"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("zarvo-client"));
    zarvo::AppTheme::apply();
    zarvo::WindowRoles::install();
    // Qt spreads every large translucent or gradient fill over its global pool, a thread per core, each keeping a
    // heap of its own after it ends: one is plenty for this window. The client's own jobs never use that pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // Closing the window hides it while a tray leads back to it (else it quits, see runShell); the services keep
    // running until the application quits.
    QApplication::setQuitOnLastWindowClosed(false);
    zarvo::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &zarvo::TerminationSignals::received, &application, &QApplication::quit);

    busConnections.join();
    const QString message = zarvo::SingleInstance::messageFrom(QApplication::arguments());
    zarvo::SingleInstance instance;
    switch (instance.claim(message)) {
    case zarvo::SingleInstance::Claim::forwarded:
        return 0;
    case zarvo::SingleInstance::Claim::ownerSilent:
        std::fputs("Zarvo Client is already running but does not answer.\n", stderr);
        return 1;
    case zarvo::SingleInstance::Claim::first:
    case zarvo::SingleInstance::Claim::alone:
        break;
    }

    // The rest of the bootstrap (a file seeded with a default that its reader falls back to anyway) is the back
    // end's, off this thread.
    zarvo::AppPaths::makeDirectories();
    if (const auto usable = zarvo::DataRoot::check(zarvo::AppPaths::root()); !usable) {
        const QString text = usable.error().description();
        zarvo::Log::error(text);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QMessageBox dialog(QMessageBox::Critical, QStringLiteral("Zarvo Client"), text);
        // The session's end closes the dialog as well.
        QObject::connect(&terminationSignals, &zarvo::TerminationSignals::received, &dialog, &QMessageBox::reject);
        dialog.exec();
        return 1;
    }
    const auto registerBrowserHost = [] {
        zarvo::ChromeNativeHostRegistration::install(
            zarvo::InstallLayout::programsDirectory(zarvo::AppPaths::binDirectory()),
            zarvo::ChromeNativeHostRegistration::configHome());
    };

    zarvo::AppDelegate delegate(isVaultWidget);
    delegate.listenForVaultChanges();
    QObject::connect(&instance, &zarvo::SingleInstance::received, &delegate, &zarvo::AppDelegate::handleMessage);
    zarvo::NotificationStore::shared().setBannerResponseHandler(
        [&delegate](const QString&, const zarvo::NotificationStore::UserInfo& userInfo) {
            delegate.handleBannerResponse(userInfo);
        });

    // Made after the application and destroyed before it, with every service it owns.
    zarvo::Backend backend;
    backend.start();
    // Once an update is installed the new program takes over: this one quits and starts it.
    QString relaunch;
    QObject::connect(&backend.updates(), &zarvo::UpdateController::relaunchRequested, &application,
        [&relaunch](const QString& program) {
            relaunch = program;
            QApplication::quit();
        });
    const int status = runShell(backend, delegate, message, registerBrowserHost);
    backend.stop();
    if (!relaunch.isEmpty()) {
        // Handed on first, so that the new program owns the name rather than forwarding its launch here.
        instance.release();
        if (!zarvo::UpdateController::startInstalledProgram(relaunch))
            zarvo::Log::error(QStringLiteral("Update: could not start ") + relaunch);
    }
    return status;
}
