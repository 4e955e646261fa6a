#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/DriveWindow/DriveSaveDialog.h"
#include "ZarvoClient/UI/DriveWindow/DriveWebFrame.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QWidget>

#include <memory>

namespace zarvo {

namespace {

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The web engine's module, loaded on the first open that finds this version's and kept: the web engine cannot be
// unloaded. Another version's module is unloaded again, so that the one an administrator installs in its place is
// read from its file at the next open rather than found among the loaded ones by its path.
DriveWebFrame::Make driveWebFrameMaker()
{
    static DriveWebFrame::Make make = nullptr;
    if (make)
        return make;
    // Qt warns that the shared OpenGL context is set up after the application started: expected here.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QLatin1String("AA_ShareOpenGLContexts")) && previous)
            previous(type, context, text);
    });
    for (const QString& path : InstallLayout::productLibraryCandidates(
             InstallLayout::currentProgramDirectory(), QString::fromLatin1(DriveWebFrame::modulePath))) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary module(path);
        if (!module.load()) {
            Log::error(QStringLiteral("Company drive: ") + module.errorString());
            continue;
        }
        const auto* version = reinterpret_cast<const char*>(module.resolve(DriveWebFrame::versionSymbol));
        if (!version || qstrcmp(version, ZARVO_VERSION) != 0) {
            Log::error(
                QStringLiteral("Company drive: ") + path + QStringLiteral(" is not of version ") + ZARVO_VERSION);
            module.unload();
            continue;
        }
        make = reinterpret_cast<DriveWebFrame::Make>(module.resolve(DriveWebFrame::makeSymbol));
        if (make)
            break;
        Log::error(QStringLiteral("Company drive: ") + module.errorString());
        module.unload();
    }
    qInstallMessageHandler(previous);
    return make;
}

} // namespace

CompanyDriveWindow::CompanyDriveWindow(DriveWindowOpener& browser, QObject* parent)
    : QObject(parent)
    , m_browser(browser)
{
}

CompanyDriveWindow::~CompanyDriveWindow()
{
    delete m_window.data();
}

QWidget* CompanyDriveWindow::window() const
{
    return m_window.data();
}

bool CompanyDriveWindow::sameOrigin(const QUrl& left, const QUrl& right)
{
    return DriveWebFrame::sameOrigin(left, right);
}

void CompanyDriveWindow::open(const QUrl& address, Failed failed)
{
    if (m_window) {
        // The window keeps its page; the new address is dropped.
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (!isWebAddress(address)) {
        if (failed)
            failed(QStringLiteral("The address the company drive gave is not a web address, so it was not opened. "
                                  "Try again, or ask your administrator to check the drive."));
        return;
    }
    const DriveWebFrame::Make make = driveWebFrameMaker();
    if (!make) {
        const QString package
            = QStringLiteral("The company drive's window needs the zarvo-client-drive package of version " ZARVO_VERSION
                             ", the same as Zarvo Client's");
        const QString install = QStringLiteral(
            "An administrator installs it with \"sudo apt install ./zarvo-client-drive_" ZARVO_VERSION
            "_" ZARVO_PACKAGE_ARCHITECTURE ".deb\" in the folder that holds this version's packages; then open the "
            "drive again.");
        openInBrowserInstead(address, failed,
            package + QStringLiteral(", so the drive opened in your web browser instead. ") + install,
            package + QStringLiteral(". ") + install);
        return;
    }
    auto self = std::make_shared<QPointer<QWidget>>();
    // A web engine that cannot run its pages leaves the drive to the browser, and says so.
    const auto crashed = [this, self, address, failed] {
        QWidget* frame = self->data();
        if (!frame || m_window != frame)
            return;
        frame->close();
        openInBrowserInstead(address, failed,
            QStringLiteral("The company drive's window could not show the drive, so it opened in your web browser "
                           "instead. Restart Zarvo Client to use the window again."),
            QStringLiteral("The company drive's window could not show the drive. Restart Zarvo Client to use the "
                           "window again."));
    };
    QWidget* frame = make({ .address = address,
        .elsewhere = [this](const QUrl& url) { m_browser.open(url, {}); },
        .chooseFile = &DriveSaveDialog::chooseFile,
        .crashed = crashed });
    *self = frame;
    m_window = frame;
    frame->resize(windowSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame->move(screen->availableGeometry().center() - frame->rect().center());
    frame->show();
    frame->raise();
    frame->activateWindow();
}

void CompanyDriveWindow::openInBrowserInstead(
    const QUrl& address, const Failed& failed, const QString& opened, const QString& notOpened)
{
    if (failed)
        failed(opened);
    m_browser.open(address, [failed, notOpened](const QString& problem) {
        if (failed)
            failed(notOpened + QLatin1Char(' ') + problem);
    });
}

} // namespace zarvo
