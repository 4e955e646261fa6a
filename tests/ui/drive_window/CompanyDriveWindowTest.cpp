// The drive window against the in-tunnel services stub: a real web engine loads the stub's pages.

#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"

#include "DriveHTTPStub.h"
#include "GuiThreadReads.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/DriveWindow/DriveSaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The browser stand-in: records what it was asked to open.
class RecordingBrowser final : public DriveWindowOpener
{
public:
    // The failure callback is dropped, so the window never hears of a problem from this browser.
    void open(const QUrl& address, Failed) override { opened.append(address); }
    QList<QUrl> opened;
};

QString stubURL(const QString& path)
{
    return QStringLiteral("http://") + test::DriveHTTPStub::address() + QStringLiteral(":8001") + path;
}

// The port alone already sets this address apart from the stub's origin, which uses 8001. Nothing
// needs to answer there, since the tests look at the address handed over and not at a page.
const QString offSite = QStringLiteral("http://127.0.0.1:9/elsewhere");

class CompanyDriveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Chromium refuses to run its sandbox as root; the tests run as root in CI.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The cache goes under the test process's own folder, which is the tree that
        // nothingOfTheSessionIsWrittenToDisk searches. It is set before any window of the test
        // opens.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(test::processRoot() + QStringLiteral("/cache")));
        // openDrive waits for this title, and the tests click the links by id. Both %1 places take
        // offSite, so the second link leads to offSite plus "/tab". The report's link is relative
        // and stays on the stub's origin.
        const QString page = QStringLiteral("<html><head><title>Drive Home</title></head><body>"
                                            "<a id='off' href='%1'>elsewhere</a>"
                                            "<a id='offTab' target='_blank' href='%1/tab'>elsewhere in a tab</a>"
                                            "<a id='file' href='/drive/report.bin'>report</a></body></html>")
                                 .arg(offSite);
        // The keys carry no query: "/drive?token=t1" is answered by the "GET /drive" entry.
        ASSERT_TRUE(stub.start({
            { QStringLiteral("GET /drive"), { 200, page, 0, QStringLiteral("text/html") } },
            { QStringLiteral("GET /drive/report.bin"),
                { 200, QStringLiteral("quarterly numbers"), 0, QStringLiteral("application/octet-stream") } },
        }));
    }

    // Looked up anew at each call, because a closed window takes its view with it and the next
    // open makes another. Null while no window is open.
    QWebEngineView* view() const
    {
        return window.window() ? window.window()->findChild<QWebEngineView*>(QStringLiteral("companyDriveView"))
                               : nullptr;
    }

    // Opens the drive and waits until its page has loaded.
    void openDrive()
    {
        // The problems are collected so that a page that never loads can say why in the assertion
        // below.
        window.open(QUrl(stubURL(QStringLiteral("/drive?token=t1"))),
            [this](const QString& problem) { problems.append(problem); });
        // A failed assertion here returns from this helper alone, which is why the tests call it
        // inside ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(view(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return view()->title() == QStringLiteral("Drive Home"); }, 60s))
            << view()->title().toStdString() << " " << problems.join(' ').toStdString();
    }

    // The first value the page's script gives back that `accept` takes; the script runs again after each answer
    // until then.
    std::optional<QVariant> scriptValue(
        const QString& script, std::function<bool(const QVariant&)> accept = [](const QVariant&) { return true; })
    {
        // Shared with the script's callback and held there by value: an answer may arrive after
        // the wait has timed out and this method has returned.
        struct Answer
        {
            bool pending = false;
            std::optional<QVariant> accepted;
        };
        auto answer = std::make_shared<Answer>();
        test::waitUntil(
            [&] {
                // One script is in flight at a time. An answer that `accept` turns down clears
                // `pending`, so the next poll runs the script again; an accepted one ends the
                // wait. After 60 seconds without one the result is empty.
                if (!answer->pending && !answer->accepted) {
                    answer->pending = true;
                    view()->page()->runJavaScript(script, [answer, accept](const QVariant& value) {
                        answer->pending = false;
                        if (accept(value))
                            answer->accepted = value;
                    });
                }
                return answer->accepted.has_value();
            },
            60s);
        return answer->accepted;
    }

    void click(const QString& id)
    {
        // Returns before the page has acted on the click, so callers wait for its effect.
        view()->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click();").arg(id));
    }

    int driveRequests() const
    {
        int count = 0;
        // The question mark keeps other requests out of the count: "/drive?token=t1" counts,
        // "/drive/report.bin" does not.
        for (const auto& request : stub.requests())
            count += request.path.startsWith(QStringLiteral("/drive?")) ? 1 : 0;
        return count;
    }

    test::DriveHTTPStub stub;
    RecordingBrowser browser;
    // Declared after the browser it refers to, and so destroyed before it. The stub, declared
    // first, outlives both.
    CompanyDriveWindow window { browser };
    QStringList problems;
};

TEST_F(CompanyDriveWindowTest, loadsTheDrive_inItsOwnWindow_andASecondOpenRaisesTheSameWindow)
{
    ASSERT_NO_FATAL_FAILURE(openDrive());
    QWidget* shown = window.window();
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Company Drive"));
    EXPECT_EQ(shown->size(), CompanyDriveWindow::windowSize);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(driveRequests(), 1);

    // Another token makes the two addresses distinguishable: had the second open loaded its
    // address, the view's address would end in t2 and the stub would have counted a second
    // request.
    window.open(QUrl(stubURL(QStringLiteral("/drive?token=t2"))), {});
    EXPECT_EQ(window.window(), shown);
    EXPECT_TRUE(view()->url().toString().endsWith(QStringLiteral("token=t1")));
    EXPECT_EQ(driveRequests(), 1) << "the open window keeps its page";
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(problems.isEmpty());

    // Closed, it goes; the next open loads the address it is given.
    shown->close();
    // The window is not gone the moment close() returns, so the test waits before it opens the
    // drive again; otherwise the open could meet the old window.
    ASSERT_TRUE(test::waitUntil([&] { return window.window() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(openDrive());
    EXPECT_EQ(driveRequests(), 2);
}

// The window adds no control of its own to the page: the keyboard is the page's as soon as the window opens, and
// Tab walks the page's links as they stand on the screen.
TEST_F(CompanyDriveWindowTest, theKeyboardIsThePagesOnOpen_andTabWalksItsLinksInScreenOrder)
{
    ASSERT_NO_FATAL_FAILURE(openDrive());
    QWidget* shown = window.window();
    shown->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return shown->isActiveWindow(); }));
    // The focus may sit on the view itself or on a widget inside it; both mean that keys reach the
    // page.
    EXPECT_TRUE(test::waitUntil([&] {
        const QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && (focused == view() || view()->isAncestorOf(focused));
    }));
    // The listener must be in place before the first Tab, or that step would go unrecorded. The
    // list hangs on the page's window object so that later scripts can read it. The assertion
    // checks that an answer came, not its value.
    ASSERT_TRUE(scriptValue(QStringLiteral(
        "window.walked = []; document.addEventListener('focusin', event => walked.push(event.target.id)); true")));
    // The expected order is taken from the layout, by top edge and then by left edge, not from the
    // order in the markup. A script that never answers gives an empty list, which the size check
    // catches.
    const QStringList onScreen = scriptValue(
        QStringLiteral(
            "Array.from(document.links).sort((one, other) => { const a = one.getBoundingClientRect(), "
            "b = other.getBoundingClientRect(); return a.top - b.top || a.left - b.left; }).map(link => link.id)"))
                                     .value_or(QVariant())
                                     .toStringList();
    ASSERT_EQ(onScreen.size(), 3);
    for (qsizetype step = 0; step < onScreen.size(); ++step) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Waits until the page has recorded this step before the next key is sent: after the first
        // Tab the list needs at least one entry, after the third at least three.
        ASSERT_TRUE(scriptValue(
            QStringLiteral("walked"), [step](const QVariant& walked) { return walked.toStringList().size() > step; }))
            << "Tab " << step + 1 << " moved nothing in the page";
    }
    EXPECT_EQ(scriptValue(QStringLiteral("walked")).value_or(QVariant()).toStringList(), onScreen);
}

TEST_F(CompanyDriveWindowTest, linksOffTheDrivesOrigin_goToTheBrowser_andThePageStays)
{
    ASSERT_NO_FATAL_FAILURE(openDrive());
    const QUrl before = view()->url();
    click(QStringLiteral("off"));
    // Each click is waited for before the next, so the order of the opened addresses is fixed. The
    // second link asks for a new tab, a request the web engine handles apart from plain
    // navigation.
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 1; }));
    EXPECT_EQ(browser.opened[0], QUrl(offSite));
    click(QStringLiteral("offTab"));
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 2; }));
    EXPECT_EQ(browser.opened[1], QUrl(offSite + QStringLiteral("/tab")));
    EXPECT_EQ(view()->url(), before);
}

TEST_F(CompanyDriveWindowTest, aDownloadIsSavedWhereTheUserChose)
{
    ASSERT_NO_FATAL_FAILURE(openDrive());
    const QString target = test::processRoot() + QStringLiteral("/chosen/saved-report.bin");
    {
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    }
    // Set before the click, because the dialog is asked in the course of the download.
    DriveSaveDialog::setNextAnswer(target);
    // The web engine's own work on the GUI thread: it looks for a free name in its download folder before it asks
    // where the file goes, and makes the folder chosen once the download is accepted.
    const test::ToolkitsPaths webEngines(
        { QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/report.bin"),
            QFileInfo(target).path() });
    click(QStringLiteral("file"));
    // The contents are compared, not just the file's existence: the file can be there before all
    // of it is written.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const test::TestsOwnReads own;
            QFile saved(target);
            return saved.open(QIODevice::ReadOnly) && saved.readAll() == "quarterly numbers";
        },
        60s));
}

TEST_F(CompanyDriveWindowTest, nothingOfTheSessionIsWrittenToDisk)
{
    ASSERT_NO_FATAL_FAILURE(openDrive());
    click(QStringLiteral("off"));
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 1; }));
    window.window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return window.window() == nullptr; }));
    const test::TestsOwnReads own;
    QStringList written;
    // Hidden entries are included, since caches and profiles often live in dot folders. The
    // engine's name anywhere in a path counts, in any case.
    for (QDirIterator entry(
             test::processRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         entry.hasNext();) {
        const QString path = entry.next();
        if (path.contains(QStringLiteral("QtWebEngine"), Qt::CaseInsensitive))
            written.append(path);
    }
    EXPECT_TRUE(written.isEmpty()) << written.join('\n').toStdString();
}

TEST(CompanyDriveWindowRules, sameOriginIsSchemeHostAndPort)
{
    // The rows cover what a plain text comparison gets wrong: the case of scheme and host, the
    // default ports (80 for http, 443 for https), and a host that merely begins with the other's
    // name. Path and query play no part.
    const struct
    {
        const char* left;
        const char* right;
        bool same;
    } cases[] = {
        { "http://10.17.0.1:8001/a", "http://10.17.0.1:8001/b?x=1", true },
        { "HTTP://Drive.Corp/a", "http://drive.corp:80/b", true },
        { "https://drive.corp/a", "https://drive.corp:443/", true },
        { "http://drive.corp/a", "https://drive.corp/a", false },
        { "http://10.17.0.1:8001/a", "http://10.17.0.1:8002/a", false },
        { "http://drive.corp/a", "http://drive.corp.evil/a", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " " + c.right);
        EXPECT_EQ(CompanyDriveWindow::sameOrigin(QUrl(QString::fromLatin1(c.left)), QUrl(QString::fromLatin1(c.right))),
            c.same);
    }
}

TEST(CompanyDriveWindowRules, anAddressThatIsNotTheWebIsRefusedWithWords)
{
    RecordingBrowser browser;
    CompanyDriveWindow window(browser);
    QStringList problems;
    // Nothing is waited for afterwards, so the refusal must arrive before open() returns. The
    // address must not be passed on to the browser either.
    window.open(QUrl(QStringLiteral("file:///etc/passwd")), [&](const QString& problem) { problems.append(problem); });
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_TRUE(browser.opened.isEmpty());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].endsWith(QStringLiteral("ask your administrator to check the drive.")));
}

} // namespace
} // namespace zarvo
