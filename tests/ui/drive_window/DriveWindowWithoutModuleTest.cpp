// A client installed without the drive window's package, or with the package of another version (an update
// of the client leaves it as it was): the drive opens in the browser, and the words name the package, its version
// (the client's own) and the administrator's command.

#include "TestSupport.h"

#include "ZarvoClient/UI/DriveWindow/CompanyDriveWindow.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

class RecordingBrowser final : public DriveWindowOpener
{
public:
    void open(const QUrl& address, Failed) override { opened.append(address); }
    QList<QUrl> opened;
};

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

} // namespace
} // namespace zarvo
