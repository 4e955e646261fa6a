// Runs on a private session bus (with-private-bus.sh): python3-dbusmock stands for the desktop's file manager.
#include "BusService.h"
#include "ProtectionViewsSupport.h"

#include "ZarvoClient/UI/Features/Protection/ProtectionRulesWidget.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QUrl>

namespace zarvo::test {

class OpenedURLs final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

class RevealTest : public ProtectionViewsTest
{
protected:
    void SetUp() override
    {
        ProtectionViewsTest::SetUp();
        ASSERT_TRUE(files.isValid());
        flagged = files.path() + QStringLiteral("/report.sh");
        ASSERT_TRUE(writeFile(flagged, "flagged"));
        record = files.path() + QStringLiteral("/asked");
    }

    OwnTemporaryDir files;
    QString flagged;
    QString record;
};

TEST_F(RevealTest, revealButtonAsksTheFileManagerToShowTheFile)
{
    BusService fileManager("org.freedesktop.FileManager1",
        { "-m", "dbusmock", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1" });
    ASSERT_TRUE(fileManager.started());
    QDBusInterface mock("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
        QDBusConnection::sessionBus());
    const QDBusReply<void> added = mock.call("AddMethod", "org.freedesktop.FileManager1", "ShowItems", "ass", "",
        QStringLiteral("open('%1', 'w').write(' '.join(args[0]))").arg(record));
    ASSERT_TRUE(added.isValid()) << added.error().message().toStdString();

    recordFinding("r", flagged);
    PCScan scan(engine(), PCScan::Roots {});
    BoundProtection bound(engine(), scan, policy(), yara);
    ProtectionRulesWidget widget(bound.model);
    widget.show();
    settle(bound.model);
    inRow(widget, "detection-r", "reveal")->click();
    ASSERT_TRUE(waitUntil([&] { return !readFile(record).isEmpty(); }));
    EXPECT_EQ(QString::fromUtf8(readFile(record)), QUrl::fromLocalFile(flagged).toString());
}

TEST_F(RevealTest, withoutAFileManagerTheFolderOpens)
{
    // Stands for the desktop's default handler of folders.
    OpenedURLs opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    std::optional<RevealOutcome> outcome;
    FileReveal::reveal(flagged, [&](RevealOutcome done) { outcome = done; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(*outcome, RevealOutcome::openedFolder);
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl::fromLocalFile(files.path()) }));
}

} // namespace zarvo::test

#include "RevealTest.moc"
