#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoClient/UI/MainWindow.h"
#include "ZarvoClient/UI/MainWindowActivation.h"
#include "ZarvoClient/UI/Shell/AppDelegate.h"
#include "ZarvoClient/UI/Shell/DataRoot.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/SingleInstance.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"
#include "ZarvoClient/UI/Shell/TerminationSignals.h"
#include "ZarvoClient/UI/Shell/TopBar.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// The widgets whose entries the vault host changes.
bool isVaultWidget(const QString& widgetId)
{
    return widgetId == QStringLiteral("password-vault") || widgetId == QStringLiteral("secure-notes");
}

void bringForward(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char* argv[])
{
    zarvo::TerminationSignals::blockInThisThread();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo Client"));
    QApplication::setOrganizationName(QStringLiteral("Tessarivane"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("zarvo-client"));
    // Closing the window hides it; the services keep running until the application quits.
    QApplication::setQuitOnLastWindowClosed(false);
    zarvo::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &zarvo::TerminationSignals::received, &application, &QApplication::quit);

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

    zarvo::AppPaths::bootstrap();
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
    zarvo::ChromeNativeHostRegistration::install(
        zarvo::AppPaths::binDirectory(), zarvo::ChromeNativeHostRegistration::configHome());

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
    backend.bootstrap();

    zarvo::MainWindow window;
    auto* root = new zarvo::RootView;
    window.setContent(root);
    // Until the view-model routes it, the shell shows the network page and follows its own bottom bar.
    root->setRoute(zarvo::AppRoute::app(zarvo::AppPage::network), true);
    QObject::connect(root, &zarvo::RootView::routeChosen, root,
        [root](const zarvo::AppRoute& route) { root->setRoute(route, true); });
    QObject::connect(
        root, &zarvo::RootView::reloadRequested, root->topBar(), &zarvo::TopBar::finishReload, Qt::QueuedConnection);
    QObject::connect(&delegate, &zarvo::AppDelegate::activationRequested, &window, [&window] { bringForward(window); });
    QObject::connect(&delegate, &zarvo::AppDelegate::routeRequested, root,
        [root](const zarvo::AppRoute& route) { root->setRoute(route, true); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &window, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            zarvo::MainWindowActivation::restoreKeyWindowIfNeeded();
    });

    zarvo::StatusItemController tray;
    QObject::connect(&tray, &zarvo::StatusItemController::openRequested, &window, [&window] { bringForward(window); });
    QObject::connect(&tray, &zarvo::StatusItemController::quitRequested, &application, &QApplication::quit);
    tray.install();

    window.show();
    if (message != zarvo::SingleInstance::activateMessage)
        delegate.handleMessage(message);
    const int status = application.exec();

    delegate.stopListening();
    // The tunnel is left running.
    backend.shutdown();
    tray.remove();
    backend.stop();
    return status;
}
