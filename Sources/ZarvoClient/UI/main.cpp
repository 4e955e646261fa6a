#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/UI/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvo Client"));
    QApplication::setOrganizationName(QStringLiteral("Tessarivane"));
    QApplication::setApplicationVersion(QStringLiteral(ZARVO_VERSION));

    zarvo::AppPaths::bootstrap();

    zarvo::MainWindow window;
    window.show();
    return application.exec();
}
