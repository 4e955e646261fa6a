#pragma once

#include "ProtectionEngineFixture.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Security/Protection/FolderWatcher.h"
#include "ZarvoFoundation/Clock.h"

#include <QTemporaryDir>
#include <QUuid>

namespace zarvo::test {

// The engine with real inotify watching over temporary folders, the real libyara and a frozen clock, so the
// ransomware window never runs out under a slow machine. Every table has an autostart folder: a new entry
// there is reported at once, which tells that the events before it were handled.
class FolderWatchTest : public ProtectionEngineTest
{
protected:
    void SetUp() override
    {
        ProtectionEngineTest::SetUp();
        ASSERT_TRUE(temporary.isValid());
        Clock::setForTesting([this] { return now; });
    }

    void TearDown() override
    {
        ProtectionEngineTest::TearDown();
        Clock::setForTesting({});
    }

    QString folder(const QString& name) const { return temporary.path() + QLatin1Char('/') + name; }
    QString autostart() const { return folder(QStringLiteral("autostart")); }

    // The folder "victims" holding doc0 to doc<count - 1>, made before watching starts.
    QString documents(int count) const
    {
        const QString path = folder(QStringLiteral("victims"));
        EXPECT_TRUE(QDir().mkpath(path));
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(writeFile(path + QStringLiteral("/doc%1").arg(i), "text"));
        return path;
    }

    // Creates the table's folders and starts watching with the test categories and the shield on.
    void watch(QList<WatchedFolder> table)
    {
        table.append({ autostart(), false, true });
        for (const WatchedFolder& watched : std::as_const(table))
            ASSERT_TRUE(QDir().mkpath(watched.path));
        folderWatching = std::make_shared<FolderWatcher>(table);
        engine().clearHistory(); // the data root outlives a test
        ASSERT_TRUE(engine().setEnabled("test-markers", true));
        ASSERT_TRUE(engine().setEnabled("ransomware-shield", true));
        ASSERT_TRUE(engine().setEnabled("realtime-protection", true));
        ASSERT_TRUE(engine().monitorRunning());
    }

    QList<SecurityFinding> findings(const QString& rule, const QString& path = {})
    {
        QList<SecurityFinding> found;
        for (const SecurityFinding& finding : engine().history(0, 10000, QString())) {
            if (finding.rule == rule && (path.isEmpty() || finding.filePath == path))
                found << finding;
        }
        return found;
    }

    QList<SecurityFinding> markerFindings(const QString& path)
    {
        QList<SecurityFinding> found;
        for (const SecurityFinding& finding : engine().history(0, 10000, QString())) {
            if (finding.engine == QLatin1String("test-markers") && finding.filePath == path)
                found << finding;
        }
        return found;
    }

    // Returns once every event before the call has been handled.
    void settle()
    {
        const QString mark = autostart() + QStringLiteral("/mark-") + QUuid::createUuid().toString(QUuid::Id128);
        ASSERT_TRUE(writeFile(mark, "mark"));
        ASSERT_TRUE(waitUntil([&] { return !findings("NEW_LAUNCH_ITEM", mark).isEmpty(); }));
    }

    void expectOneStormAtTheTwentyFifth(const std::function<bool(const QString&)>& remove);

    QTemporaryDir temporary;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
};

} // namespace zarvo::test
