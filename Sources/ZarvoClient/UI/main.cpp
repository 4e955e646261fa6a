#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoClient/UI/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo Client"));
    QApplication::setOrganizationName(QStringLiteral("Tessarivane"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVO_VERSION));

    zarvo::AppPaths::bootstrap();
    zarvo::ChromeNativeHostRegistration::install(
        zarvo::AppPaths::binDirectory(), zarvo::ChromeNativeHostRegistration::configHome());

    // Made after the application and destroyed before it, with every service it owns.
    zarvo::Backend backend;
    backend.start();
    backend.bootstrap();

    zarvo::MainWindow window;
    window.show();
    const int status = application.exec();
    // The tunnel is left running.
    backend.shutdown();
    backend.stop();
    return status;
}
