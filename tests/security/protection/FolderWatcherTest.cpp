#include "FolderWatchFixture.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace zarvo::test {

namespace {

const QStringList ruleCategories { "test-markers", "packed-programs", "office-documents", "disguised-droppers",
    "script-attacks", "password-stealing-tools", "remote-control-toolkits", "website-backdoors" };

QString stormText(int count)
{
    return QStringLiteral("Possible ransomware activity detected: %1 files renamed in 10 seconds.").arg(count);
}

int stormNotifications(const RecordingNotifier& notifier, int count)
{
    int seen = 0;
    for (const NotificationRecord& record : notifier.all())
        seen += record.message == stormText(count) ? 1 : 0;
    return seen;
}

} // namespace

TEST_F(FolderWatchTest, newFileInWatchedFolder_isScannedOnceAndRecorded)
{
    watch({ { folder("drop") } });
    const QString path = folder("drop/sample.bin");
    ASSERT_TRUE(writeFile(path, eicar()));

    ASSERT_TRUE(waitUntil([&] { return !markerFindings(path).isEmpty(); }));
    settle();
    const QList<SecurityFinding> found = markerFindings(path);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].fileName, "sample.bin");
    EXPECT_EQ(found[0].severity, "low");
    EXPECT_EQ(found[0].action, "pending");
}

TEST_F(FolderWatchTest, everyCategoryOff_recordsNothing)
{
    watch({ { folder("drop") } });
    for (const QString& category : ruleCategories) {
        ASSERT_TRUE(engine().setEnabled(category, false));
    }
    const QString path = folder("drop/sample.bin");
    ASSERT_TRUE(writeFile(path, eicar()));
    settle();
    for (const SecurityFinding& finding : engine().history(0, 1000, QString())) {
        EXPECT_NE(finding.filePath, path) << finding.rule.toStdString();
    }
}

TEST_F(FolderWatchTest, fileWrittenSlowly_isScannedWithItsContent)
{
    watch({ { folder("drop") } });
    const QString path = folder("drop/download.part");
    const QByteArray content = eicar();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content.left(10)), 10);
    ASSERT_TRUE(file.flush());
    settle(); // the creation has been seen while the file is still incomplete
    EXPECT_TRUE(markerFindings(path).isEmpty());

    ASSERT_EQ(file.write(content.mid(10)), content.size() - 10);
    file.close();
    EXPECT_TRUE(waitUntil([&] { return markerFindings(path).size() == 1; }));
}

TEST_F(FolderWatchTest, defaultFolders_watchTheRealTmp)
{
    folderWatching = std::make_shared<FolderWatcher>();
    engine().clearHistory();
    ASSERT_TRUE(engine().setEnabled("test-markers", true));
    ASSERT_TRUE(engine().setEnabled("realtime-protection", true));
    const QString path = QStringLiteral("/tmp/zarvo-watch-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(writeFile(path, eicar()));
    const bool found = waitUntil([&] { return !markerFindings(path).isEmpty(); });
    QFile::remove(path);
    EXPECT_TRUE(found);
}

TEST_F(FolderWatchTest, defaultFolders_watchTheUsersFoldersByTheirLocalNames)
{
    // A home whose folders carry other names, as user-dirs.dirs gives them.
    const QString home = folder(QStringLiteral("home"));
    const QString config = folder(QStringLiteral("config"));
    const QStringList local { "Téléchargements", "Bureau", "Dokumente" };
    for (const QString& name : local)
        ASSERT_TRUE(QDir().mkpath(home + u'/' + name));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(writeFile(config + QStringLiteral("/user-dirs.dirs"),
        QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n")
            .toUtf8()));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Preferences::remove(QStringLiteral("protection.watchUserFolders"));
    folderWatching = std::make_shared<FolderWatcher>();
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);

    engine().clearHistory();
    ASSERT_TRUE(engine().setEnabled("test-markers", true));
    ASSERT_TRUE(engine().setEnabled("realtime-protection", true));
    for (const QString& name : local) {
        SCOPED_TRACE(name.toStdString());
        const QString path = home + u'/' + name + QStringLiteral("/sample.bin");
        ASSERT_TRUE(writeFile(path, eicar()));
        EXPECT_TRUE(waitUntil([&] { return !markerFindings(path).isEmpty(); }));
    }
}

// Twenty-four removals in the window are quiet, the twenty-fifth alerts, and the rest of the storm is quiet.
void FolderWatchTest::expectOneStormAtTheTwentyFifth(const std::function<bool(const QString&)>& remove)
{
    const QString victims = documents(30);
    watch({ { victims } });
    const int notifiedBefore = stormNotifications(notifier, 25);

    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(remove(victims + QStringLiteral("/doc%1").arg(i)));
    }
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());

    ASSERT_TRUE(remove(victims + QStringLiteral("/doc24")));
    ASSERT_TRUE(waitUntil([&] { return !findings("RENAME_STORM").isEmpty(); }));
    for (int i = 25; i < 30; ++i) {
        ASSERT_TRUE(remove(victims + QStringLiteral("/doc%1").arg(i)));
    }
    settle();
    const QList<SecurityFinding> storms = findings("RENAME_STORM");
    ASSERT_EQ(storms.size(), 1);
    EXPECT_EQ(storms[0].desc, "Ransomware-pattern rename storm: 25 renames in 10s");
    EXPECT_EQ(storms[0].severity, "critical");
    EXPECT_EQ(stormNotifications(notifier, 25), notifiedBefore + 1);
}

TEST_F(FolderWatchTest, renameStorm_alertsOnceAtTheTwentyFifth)
{
    expectOneStormAtTheTwentyFifth(
        [](const QString& path) { return std::rename(qPrintable(path), qPrintable(path + ".locked")) == 0; });
}

TEST_F(FolderWatchTest, rewriteStorm_alertsOnceAtTheTwentyFifth)
{
    // An encrypted copy written beside each file, then the original removed.
    expectOneStormAtTheTwentyFifth(
        [](const QString& path) { return writeFile(path + ".enc", "ciphertext") && QFile::remove(path); });
}

TEST_F(FolderWatchTest, removalsAlone_areNoStorm)
{
    const QString victims = documents(40);
    watch({ { victims } });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(QFile::remove(victims + QStringLiteral("/doc%1").arg(i)));
    }
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());
}

TEST_F(FolderWatchTest, temporaryFileChurn_neverAlarms_butNewFilesThereAreScanned)
{
    const QString scratch = folder("scratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(writeFile(scratch + QStringLiteral("/old%1").arg(i), "text"));
    }
    watch({ { .path = scratch, .temporary = true } });

    // What compilers, browsers and package tools do: scratch files made, renamed into place and removed.
    for (int i = 0; i < 40; ++i) {
        const QString made = scratch + QStringLiteral("/tmp.%1").arg(i);
        ASSERT_TRUE(writeFile(made, "scratch"));
        ASSERT_TRUE(i % 2 == 0
                ? QFile::remove(made)
                : std::rename(qPrintable(made), qPrintable(made + ".o")) == 0 && QFile::remove(made + ".o"));
    }
    const QString sample = scratch + QStringLiteral("/sample.bin");
    ASSERT_TRUE(writeFile(sample, eicar()));
    ASSERT_TRUE(waitUntil([&] { return !markerFindings(sample).isEmpty(); }));
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());

    // Files that were there before the window are another matter, even in a temporary folder.
    for (int i = 0; i < 25; ++i) {
        const QString path = scratch + QStringLiteral("/old%1").arg(i);
        ASSERT_EQ(std::rename(qPrintable(path), qPrintable(path + ".locked")), 0);
    }
    EXPECT_TRUE(waitUntil([&] { return findings("RENAME_STORM").size() == 1; }));
}

TEST_F(FolderWatchTest, stormLatch_rearmsOnlyOnceTheWindowCalms)
{
    const QString victims = documents(60);
    watch({ { victims } });
    const auto removeRange = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const QString path = victims + QStringLiteral("/doc%1").arg(i);
            ASSERT_TRUE(writeFile(path + ".enc", "ciphertext"));
            ASSERT_TRUE(QFile::remove(path));
        }
    };

    removeRange(0, 25);
    ASSERT_TRUE(waitUntil([&] { return findings("RENAME_STORM").size() == 1; }));
    now = now.addSecs(5);
    removeRange(25, 50); // still the same window: 50 stamps, latch set
    settle();
    EXPECT_EQ(findings("RENAME_STORM").size(), 1);

    now = now.addSecs(11);
    removeRange(50, 51); // the window calms to one stamp and re-arms
    settle();
    removeRange(51, 60);
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(writeFile(victims + QStringLiteral("/late%1").arg(i), "text"));
    }
    settle();
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(QFile::remove(victims + QStringLiteral("/late%1").arg(i)));
    }
    EXPECT_TRUE(waitUntil([&] { return findings("RENAME_STORM").size() == 2; }));
}

TEST_F(FolderWatchTest, folderReplacedByAFile_countsNoRemovals)
{
    const QString victims = documents(30);
    watch({ { victims } });

    // The watch follows the moved folder, whose events then find a file at the watched path.
    ASSERT_TRUE(QDir().rename(victims, folder("moved")));
    ASSERT_TRUE(writeFile(victims, "now a file"));
    ASSERT_TRUE(QFile::remove(folder("moved/doc0")));
    settle();
    EXPECT_TRUE(findings("RENAME_STORM").isEmpty());
}

TEST_F(FolderWatchTest, newLaunchItem_isReportedAndNotScanned)
{
    watch({});
    const QString path = autostart() + QStringLiteral("/updater.desktop");
    ASSERT_TRUE(writeFile(path, eicar()));
    ASSERT_TRUE(waitUntil([&] { return !findings("NEW_LAUNCH_ITEM", path).isEmpty(); }));
    settle();
    const QList<SecurityFinding> reported = findings("NEW_LAUNCH_ITEM", path);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].engine, "persistence-monitor");
    EXPECT_EQ(reported[0].severity, "high");
    EXPECT_EQ(reported[0].desc, "New startup item created: updater.desktop");
    EXPECT_TRUE(markerFindings(path).isEmpty());
}

// Our autostart entry is ours only when it starts this program; then it is scanned like any new file.
TEST_F(FolderWatchTest, ownAutostartEntry_isKnownByWhatItStarts)
{
    struct Case
    {
        const char* name;
        QString exec;
        bool reported;
    };
    const QString program = QCoreApplication::applicationFilePath();
    const Case cases[] = {
        { "this program, quoted", QStringLiteral("\"%1\"").arg(program), false },
        { "this program, plain", program, false },
        { "another program", QStringLiteral("/usr/bin/env"), true },
        { "this program's name elsewhere", QStringLiteral("/tmp/") + QFileInfo(program).fileName(), true },
    };
    watch({});
    const QString path = autostart() + QStringLiteral("/zarvo-client.desktop");
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        engine().clearHistory();
        const QByteArray entry = eicar() + "\n[Desktop Entry]\nType=Application\nExec=" + item.exec.toUtf8() + "\n";
        ASSERT_TRUE(writeFile(path, entry));
        ASSERT_TRUE(
            waitUntil([&] { return !findings("NEW_LAUNCH_ITEM", path).isEmpty() || !markerFindings(path).isEmpty(); }));
        settle();
        EXPECT_EQ(findings("NEW_LAUNCH_ITEM", path).size(), item.reported ? 1 : 0);
        EXPECT_EQ(markerFindings(path).size(), item.reported ? 0 : 1);
        ASSERT_TRUE(QFile::remove(path));
        settle();
    }
}

TEST_F(FolderWatchTest, missingFolder_isNeitherWatchedNorRefused)
{
    folderWatching = std::make_shared<FolderWatcher>(QList<WatchedFolder> { { folder("absent") } });
    ASSERT_TRUE(engine().setEnabled("realtime-protection", true));
    EXPECT_TRUE(engine().coverageGapNames().isEmpty());
}

} // namespace zarvo::test
