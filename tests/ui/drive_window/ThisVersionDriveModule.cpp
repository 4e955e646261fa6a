// The drive window's module of the client's own version, without the web engine: a plain window stands for the
// drive's page.

#include <QWidget>

extern "C" __attribute__((visibility("default"))) const char zarvoDriveWebVersion[] = ZARVO_VERSION;

extern "C" __attribute__((visibility("default"))) QWidget* zarvoMakeDriveWebFrame(const void*)
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("companyDriveWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}
