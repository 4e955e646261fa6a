// Runs on a private session bus; python3-dbusmock stands for the desktop's file manager.
#include "BusService.h"
#include "GuiThreadReads.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/UI/Model/SettingsCardBinding.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace zarvo::test {

// Stands for the desktop's default handler of folders.
class OpenedURLs final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

class DataFolderRevealTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            const TestsOwnReads own;
            AppPaths::bootstrap();
        }
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::optional<bool> reveal()
    {
        std::optional<bool> outcome;
        SettingsCardBinding::revealDataFolder([&](bool shown) { outcome = shown; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    OpenedURLs opened;
};

TEST_F(DataFolderRevealTest, theFileManagerOpensTheDataFolderItself)
{
    BusService fileManager(QStringLiteral("org.freedesktop.FileManager1"),
        { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1") });
    ASSERT_TRUE(fileManager.started());
    const QString record = processRoot() + QStringLiteral("/asked");
    QDBusInterface mock(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QDBusConnection::sessionBus());
    const QDBusReply<void> added = mock.call(QStringLiteral("AddMethod"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"), QStringLiteral("ass"), QString(),
        QStringLiteral("open('%1', 'w').write(' '.join(args[0]))").arg(record));
    ASSERT_TRUE(added.isValid()) << added.error().message().toStdString();

    EXPECT_EQ(reveal(), true);
    const TestsOwnReads own;
    QFile asked(record);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(asked.readAll()), QUrl::fromLocalFile(AppPaths::root()).toString());
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(DataFolderRevealTest, withoutAFileManagerTheFolderItselfOpens)
{
    EXPECT_EQ(reveal(), true);
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl::fromLocalFile(AppPaths::root()) });
}

} // namespace zarvo::test

#include "DataFolderRevealTest.moc"
