#include "ZarvoClient/UI/DriveWindow/DriveWebFrame.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <utility>

// Qt's own set-up of the OpenGL context the web engine shares, exported by its core library.
namespace QtWebEngineCore {
void initialize();
} // namespace QtWebEngineCore

namespace zarvo::DriveWebFrame {

namespace {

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
        if (!isMainFrame || sameOrigin(url, m_origin))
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
            if (sameOrigin(url, m_origin))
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
    explicit DriveWindowFrame(const Hooks& hooks)
        // Without a storage name the profile is off the record: history, cookies and cache stay in memory.
        : m_profile(new QWebEngineProfile(this))
        , m_chooseFile(hooks.chooseFile)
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
        auto* page = new DriveWebPage(m_profile, hooks.address, hooks.elsewhere, m_view);
        m_view->setPage(page);
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [crashed = hooks.crashed](QWebEnginePage::RenderProcessTerminationStatus status) {
                if (status != QWebEnginePage::NormalTerminationStatus && crashed)
                    crashed();
            });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        m_view->load(hooks.address);
    }

    ~DriveWindowFrame() override { delete m_view; }

private:
    void save(QWebEngineDownloadRequest* download)
    {
        // Joined as text: QDir would take a name starting with ":" for one of Qt's resources and drop the folder.
        const QString suggested = download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
        const std::optional<QString> chosen = m_chooseFile ? m_chooseFile(this, suggested) : std::nullopt;
        if (!chosen) {
            download->cancel();
            return;
        }
        const QFileInfo target(*chosen);
        // The name first: given a folder without one, the web engine looks there for a free name on the GUI thread.
        download->setDownloadFileName(target.fileName());
        download->setDownloadDirectory(target.absolutePath());
        download->accept();
    }

    QWebEngineProfile* m_profile;
    const std::function<std::optional<QString>(QWidget*, const QString&)> m_chooseFile;
    QWebEngineView* m_view = nullptr;
};

} // namespace

} // namespace zarvo::DriveWebFrame

extern "C" __attribute__((visibility("default"))) const char zarvoDriveWebVersion[] = ZARVO_VERSION;

extern "C" __attribute__((visibility("default"))) QWidget* zarvoMakeDriveWebFrame(
    const zarvo::DriveWebFrame::Hooks& hooks)
{
    // The shared OpenGL context the web engine asks for before the application starts, made now instead (once).
    QtWebEngineCore::initialize();
    return new zarvo::DriveWebFrame::DriveWindowFrame(hooks);
}
