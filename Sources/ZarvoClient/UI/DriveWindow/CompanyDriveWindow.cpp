#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"

#include "ZarvoClient/UI/DriveWindow/DriveSaveDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <utility>

namespace zarvo {

namespace {

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The drive's page: what leaves the drive's origin goes to `elsewhere` instead.
class DriveWebPage final : public QWebEnginePage
{
public:
    using Elsewhere = std::function<void(const QUrl&)>;

    DriveWebPage(QWebEngineProfile* profile, QUrl origin, Elsewhere elsewhere, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_origin(std::move(origin))
        , m_elsewhere(std::move(elsewhere))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || CompanyDriveWindow::sameOrigin(url, m_origin))
            return true;
        m_elsewhere(url);
        return false;
    }

    // A link meant for a new window or tab: its address decides, on this page or in the browser.
    QWebEnginePage* createWindow(WebWindowType) override;

private:
    const QUrl m_origin;
    const Elsewhere m_elsewhere;
};

// Catches the first navigation of a new-window request and goes away.
class NewWindowRequest final : public QWebEnginePage
{
public:
    NewWindowRequest(QWebEngineProfile* profile, std::function<void(const QUrl&)> route, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_route(std::move(route))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && m_route) {
            std::exchange(m_route, {})(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl&)> m_route;
};

QWebEnginePage* DriveWebPage::createWindow(WebWindowType)
{
    return new NewWindowRequest(
        profile(),
        [this](const QUrl& url) {
            if (CompanyDriveWindow::sameOrigin(url, m_origin))
                load(url);
            else
                m_elsewhere(url);
        },
        this);
}

// The window and its web engine profile; the page goes before the profile it uses.
class DriveWindowFrame final : public QWidget
{
public:
    explicit DriveWindowFrame(DriveWebPage::Elsewhere elsewhere, const QUrl& address)
        // Without a storage name the profile is off the record: history, cookies and cache stay in memory.
        : m_profile(new QWebEngineProfile(this))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Company Drive"));
        setObjectName(QStringLiteral("companyDriveWindow"));
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) { save(download); });

        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("companyDriveView"));
        auto* page = new DriveWebPage(m_profile, address, std::move(elsewhere), m_view);
        m_view->setPage(page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        resize(CompanyDriveWindow::windowSize);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }

    ~DriveWindowFrame() override { delete m_view; }

    QWebEngineView* view() const { return m_view; }

private:
    void save(QWebEngineDownloadRequest* download)
    {
        const QString suggested = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
        const std::optional<QString> chosen = DriveSaveDialog::chooseFile(this, suggested);
        if (!chosen) {
            download->cancel();
            return;
        }
        const QFileInfo target(*chosen);
        download->setDownloadDirectory(target.absolutePath());
        download->setDownloadFileName(target.fileName());
        download->accept();
    }

    QWebEngineProfile* m_profile;
    QWebEngineView* m_view = nullptr;
};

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
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0
        && left.host().compare(right.host(), Qt::CaseInsensitive) == 0 && portOf(left) == portOf(right);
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
    auto* frame = new DriveWindowFrame([this](const QUrl& url) { m_browser.open(url, {}); }, address);
    m_window = frame;
    // A web engine that cannot run its pages leaves the drive to the browser, and says so.
    connect(frame->view()->page(), &QWebEnginePage::renderProcessTerminated, this,
        [this, frame, address, failed](QWebEnginePage::RenderProcessTerminationStatus status) {
            if (status == QWebEnginePage::NormalTerminationStatus || m_window != frame)
                return;
            frame->close();
            if (failed)
                failed(QStringLiteral("The company drive's window could not show the drive, so it opened in your web "
                                      "browser instead. Restart Zarvo Client to use the window again."));
            m_browser.open(address, failed);
        });
    frame->view()->load(address);
    frame->show();
    frame->raise();
    frame->activateWindow();
}

} // namespace zarvo
