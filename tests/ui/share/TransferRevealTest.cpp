// Runs on a private session bus (with-private-bus.sh); the file manager is python3-dbusmock's stand-in.
#include "ZarvoClient/UI/Features/Transfer/TransferOverlays.h"
#include "ZarvoPlatform/FileReveal.h"

#include "BusService.h"
#include "GuiThreadReads.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");

// Stands for the desktop's default handler of folders.
class OpenedURLs final : public QObject
{
    Q_OBJECT

public:
    OpenedURLs() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedURLs() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

QString receivedFile()
{
    const test::TestsOwnReads own;
    const QString folder = QDir(test::processRoot()).filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("report.pdf"));
    QFile(path).open(QIODevice::WriteOnly);
    return path;
}

QString readAll(const QString& path)
{
    const test::TestsOwnReads own;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(TransferRevealTest, ShowInFileManagerSelectsTheFileAndCloses)
{
    const QString log = QDir(test::processRoot()).filePath(QStringLiteral("file-manager.log"));
    test::BusService mock(fileManager,
        { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"), log, fileManager,
            QStringLiteral("/org/freedesktop/FileManager1"), fileManager });
    ASSERT_TRUE(mock.started());
    QDBusMessage addMethod
        = QDBusMessage::createMethodCall(fileManager, QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    addMethod << fileManager << QStringLiteral("ShowItems") << QStringLiteral("ass") << QString() << QString();
    ASSERT_EQ(QDBusConnection::sessionBus().call(addMethod).type(), QDBusMessage::ReplyMessage);

    OpenedURLs opened;
    const QString path = receivedFile();
    int closed = 0;
    QWidget window;
    TransferModal* overlay = TransferOverlays::complete(
        { "report.pdf", "Bob", path }, [&] { ++closed; }, &window);
    overlay->findChild<QPushButton*>(QStringLiteral("revealTransfer"))->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(test::waitUntil([&] { return readAll(log).contains(QStringLiteral("ShowItems")); }));
    EXPECT_TRUE(readAll(log).contains(QUrl::fromLocalFile(path).toString())) << readAll(log).toStdString();

    std::optional<RevealOutcome> outcome;
    FileReveal::reveal(path, [&](RevealOutcome result) { outcome = result; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, RevealOutcome::selectedInFileManager);
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST(TransferRevealTest, WithoutAFileManagerTheFolderOpens)
{
    OpenedURLs opened;
    const QString path = receivedFile();
    std::optional<RevealOutcome> outcome;
    FileReveal::reveal(path, [&](RevealOutcome result) { outcome = result; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, RevealOutcome::openedFolder);
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl::fromLocalFile(QFileInfo(path).absolutePath()) });
}

} // namespace
} // namespace zarvo

#include "TransferRevealTest.moc"
