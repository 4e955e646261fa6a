// A client installed without the drive window's package, or with the package of another version (an update
// of the client leaves it as it was): the drive opens in the browser, and the words name the package, its version
// (the client's own) and the administrator's command.

#include "GuiThreadReads.h"
#include "TestSupport.h"

#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <optional>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

class RecordingBrowser final : public DriveWindowOpener
{
public:
    void open(const QUrl& address, Failed failed) override
    {
        opened.append(address);
        if (problem && failed)
            failed(*problem);
    }
    QList<QUrl> opened;
    // What the browser reports when it cannot open the page.
    std::optional<QString> problem;
};

const QString packageNeeded
    = QStringLiteral("The company drive's window needs the zarvo-client-drive package of version " ZARVO_VERSION
                     ", the same as Zarvo Client's");
const QString install = QStringLiteral(
    "An administrator installs it with \"sudo apt install ./zarvo-client-drive_" ZARVO_VERSION
    "_" ZARVO_PACKAGE_ARCHITECTURE ".deb\" in the folder that holds this version's packages; then open the drive "
    "again.");

bool mapped(const QString& path)
{
    const test::TestsOwnReads own;
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

TEST(DriveWindowWithoutModuleTest, theDriveOpensInTheBrowserAndTheWordsNameThePackage)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const struct
    {
        const char* name;
        const char* module; // what the installed module's file holds
    } cases[] = {
        { "no module", "/dev/null" },
        // Its entry aborts: called, it ends the test.
        { "another version's module", OTHER_VERSION_MODULE_FILE },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto replaced
            = test::replaceFileInThisProcess(QStringLiteral(DRIVE_WEB_MODULE_FILE), QString::fromUtf8(testCase.module));
        ASSERT_TRUE(replaced.has_value()) << replaced.error().toStdString();

        RecordingBrowser browser;
        CompanyDriveWindow window(browser);
        QStringList problems;
        const QUrl drive(QStringLiteral("https://drive.example.com/"));
        window.open(drive, [&](const QString& problem) { problems.append(problem); });

        EXPECT_EQ(window.window(), nullptr);
        EXPECT_EQ(browser.opened, QList<QUrl> { drive });
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0],
            QStringLiteral("The company drive's window needs the zarvo-client-drive package of version " ZARVO_VERSION
                           ", the same as Zarvo Client's, so the drive opened in your web browser instead. An "
                           "administrator installs it with \"sudo apt install ./zarvo-client-drive_" ZARVO_VERSION
                           "_" ZARVO_PACKAGE_ARCHITECTURE ".deb\" in the folder that holds this version's "
                           "packages; then open the drive again."));
    }
}

// Without a browser either, the words still say what the window needs, then the browser's problem.
TEST(DriveWindowWithoutModuleTest, whenNoBrowserOpensTheWordsStillNameThePackage)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const auto replaced
        = test::replaceFileInThisProcess(QStringLiteral(DRIVE_WEB_MODULE_FILE), QStringLiteral("/dev/null"));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().toStdString();
    RecordingBrowser browser;
    browser.problem = QStringLiteral("No web browser could open the page.");
    CompanyDriveWindow window(browser);
    QString shown;
    window.open(QUrl(QStringLiteral("https://drive.example.com/")), [&](const QString& problem) { shown = problem; });
    EXPECT_EQ(shown, packageNeeded + QStringLiteral(". ") + install + QStringLiteral(" ") + *browser.problem);
}

// An update of the client left another version's module; the administrator then installs this version's package
// as the words say. The next open shows the window: the other module was unloaded, not kept under its path.
TEST(DriveWindowWithoutModuleTest, aModuleInstalledAfterAnotherVersionsWasFoundOpensWithoutARestart)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const QString module = [] {
        const test::TestsOwnReads own;
        return QFileInfo(QStringLiteral(DRIVE_WEB_MODULE_FILE)).canonicalFilePath();
    }();
    auto replaced = test::replaceFileInThisProcess(module, QStringLiteral(OTHER_VERSION_MODULE_FILE));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().toStdString();
    RecordingBrowser browser;
    CompanyDriveWindow window(browser);
    QStringList problems;
    const QUrl drive(QStringLiteral("https://drive.example.com/"));
    window.open(drive, [&](const QString& problem) { problems.append(problem); });
    ASSERT_EQ(window.window(), nullptr);
    EXPECT_EQ(problems.size(), 1);
    EXPECT_FALSE(mapped(module));

    replaced = test::replaceFileInThisProcess(module, QStringLiteral(THIS_VERSION_MODULE_FILE));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().toStdString();
    window.open(drive, [&](const QString& problem) { problems.append(problem); });
    ASSERT_NE(window.window(), nullptr);
    EXPECT_EQ(window.window()->objectName(), QStringLiteral("companyDriveWindow"));
    EXPECT_TRUE(mapped(module));
    EXPECT_EQ(problems.size(), 1);
    EXPECT_EQ(browser.opened, QList<QUrl> { drive });
}

} // namespace
} // namespace zarvo
