/*
 * Runs PCScan over small trees of marker files and checks what it reports, stores and announces.
 * The fixture supplies an engine with the test markers switched on, a clock the tests move by hand
 * and a way to block the scan's queue. A run goes from start through waitForRuns to results, since
 * findings read earlier could still be incomplete. Tests that need a certain interleaving pass a
 * scanner callback of their own, which waits or counts and then hands the file on to the engine.
 * Runs, findings, trust and schedule live in files that outlast a PCScan, so some tests clear them
 * first and others reread them through a second object.
 */
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ProtectionEngineFixture.h"
#include "RecordingNotifier.h"
#include "ZarvoClient/Core/RemedyRecords.h"
#include "ZarvoClient/Security/Protection/ContentDigest.h"
#include "ZarvoFoundation/Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <functional>

#include <unistd.h>

namespace zarvo::test {

// GoogleTest builds a new fixture object for each test, so the tree, the clock and the queue hold
// start afresh, while what the engine has written to its data root is carried over and has to be
// reset in SetUp.
class PCScanTest : public ProtectionEngineTest
{
protected:
    // A failed ASSERT here keeps the test body from running. The base goes first because engine()
    // is used straight after it.
    void SetUp() override
    {
        ProtectionEngineTest::SetUp();
        ASSERT_TRUE(tree.isValid());
        // Set for each test, because a test may end with this switch off in the settings file, and
        // without it the marker files would give no findings.
        ASSERT_TRUE(engine().setEnabled("test-markers", true));
        engine().clearHistory(); // the data root outlives a test
        Clock::setForTesting([this] { return now; });
    }

    // The base is torn down while the test clock still answers; only then is the callback taken
    // out.
    void TearDown() override
    {
        ProtectionEngineTest::TearDown();
        // The callback captures this fixture. Left in place, it would read now from an object that
        // is gone by the next test.
        Clock::setForTesting({});
    }

    // Creates the folders on the way and returns the absolute path, which is the form the findings
    // carry. Without a content argument the file holds the EICAR marker, so a bare place("a.sh")
    // stands for exactly one finding. EXPECT is used because ASSERT needs a function returning
    // void.
    QString place(const QString& relative, const QByteArray& content = eicar())
    {
        const QString path = tree.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // The tree goes into the first list of roots, the one a quick run walks; the second stays
    // empty. Each call gives a new object over the same saved files, which lets a test reread what
    // an earlier one stored.
    std::unique_ptr<PCScan> makeScan()
    {
        return std::make_unique<PCScan>(engine(), PCScan::Roots { { tree.path() }, {} });
    }

    // Runs a quick scan to its end; the clock moves on so every run gets its own id.
    QString runQuick(PCScan& scan)
    {
        now = now.addSecs(1);
        const auto runID = scan.start(QStringLiteral("quick"));
        EXPECT_TRUE(runID.has_value());
        scan.waitForRuns();
        // A refused start has already failed the test by now; the empty id only lets the caller go
        // on without reading a value that isn't there.
        return runID.value_or(QString());
    }

    // Holds the scan's queue until released, so a run is known to be pending.
    void holdQueue(PCScan& scan)
    {
        // Must be called before start, as the run then queues up behind this block. Every hold
        // needs a releaseQueue before waitForRuns, which would otherwise wait for ever. It works
        // once per test: m_released stays true, so a second hold would pass straight through.
        scan.queue().async([this] {
            std::unique_lock lock(m_holdLock);
            // The predicate covers a release that comes before this block has begun to run: the
            // flag is already true and the wait returns at once.
            m_holdReleased.wait(lock, [this] { return m_released; });
        });
    }
    void releaseQueue()
    {
        {
            // Changed under the lock, so the block can't check the flag, miss the change and then
            // go to sleep after the notification has passed.
            std::lock_guard lock(m_holdLock);
            m_released = true;
        }
        m_holdReleased.notify_all();
    }

    QTemporaryDir tree;
    // The starting time shows up in stored stamps: a scan started without runQuick is stamped with
    // exactly this value, while the first runQuick moves it on to 09:30:01.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);

private:
    std::mutex m_holdLock;
    std::condition_variable m_holdReleased;
    bool m_released = false;
};

// Every file placed here holds the marker, so the findings double as the list of examined files:
// one that is absent from them was passed over, not found to be harmless.
TEST_F(PCScanTest, walk_examinesOnlyCandidateFiles)
{
    // One plain script, one upper-case extension in a subfolder and one file in bin without any
    // extension.
    const QSet<QString> expected { place("a.sh"), place("docs/report.PDF"), place("bin/install") };
    for (const char* passedOver :
        { ".hidden.sh", ".config/x.sh", "project/node_modules/x.sh", "deep/.git/x.sh", "notes.txt" })
        place(QString::fromUtf8(passedOver));
    // The target is a candidate itself, so a followed link would show up as a fourth path.
    ASSERT_TRUE(QFile::link(tree.path() + "/a.sh", tree.path() + "/link.sh"));
    {
        // The marker stays at the start of the file and the extension is a candidate's, so size
        // alone keeps it out. The scope closes the file before the scan.
        QFile big(place("big.zip")); // sparse: one byte over the limit
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(PCScan::maxFileBytes + 1));
    }

    auto scan = makeScan();
    const QString runID = runQuick(*scan);

    QSet<QString> examined;
    for (const SecurityFinding& finding : scan->results(runID, 0, 100)) {
        examined.insert(finding.filePath);
        EXPECT_EQ(finding.runID, runID);
    }
    EXPECT_EQ(examined, expected);
    const ScanStatus status = scan->currentStatus();
    EXPECT_EQ(status.state, "completed");
    // The total counts candidates only: the five passed-over files, the link and the oversized
    // archive are not in it, which lets progress end at 3 of 3.
    EXPECT_EQ(status.filesTotal, 3);
    EXPECT_EQ(status.filesScanned, 3);
    EXPECT_EQ(status.etaSeconds, 0);
    EXPECT_EQ(notifier.lastMessage(), "Scan finished. 3 items need your attention.");
    EXPECT_TRUE(engine().history(0, 100, {}).isEmpty()); // scan findings stay in the scan's own files
}

// The desktop's trash is passed over wherever a root leads to it: the data home's, ~/.local/share's and a
// volume's. Another folder that happens to be called Trash is not, nor are the other platform's library folders.
TEST_F(PCScanTest, walk_passesOverTheDesktopsTrash)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // The environment belongs to the whole process, so it is put back when the test returns;
    // otherwise later tests would look for their home in a deleted folder.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedDataHome);
    });
    qputenv("HOME", QFile::encodeName(tree.path() + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path() + "/data"));

    // data/keep.sh shows that the data home itself is walked and only its trash is left out.
    const QSet<QString> expected { place("data/keep.sh"), place("volume/projects/Trash/kept.sh"),
        place("volume/Photos Library.photoslibrary/kept.sh"), place("volume/Library/Caches/kept.sh") };
    // The names all end in .sh, even the one in the info folder, so it is the folder that keeps
    // them out and not the extension. For uid 1000 the volume's trash is volume/.Trash-1000.
    for (const QString& passedOver : { QStringLiteral("home/.local/share/Trash/files/a.sh"),
             QStringLiteral("data/Trash/files/b.sh"), QStringLiteral("data/Trash/info/b.sh.trashinfo.sh"),
             QStringLiteral("volume/.Trash-%1/files/c.sh").arg(::getuid()) })
        place(passedOver);
    // home/.local/share is a root of its own because a walk starting at home would already pass
    // over .local as a hidden folder and never come near the trash inside it.
    PCScan scan(
        engine(), { { tree.path() + "/home/.local/share", tree.path() + "/data", tree.path() + "/volume" }, {} });
    const QString runID = runQuick(scan);

    QSet<QString> examined;
    for (const SecurityFinding& finding : scan.results(runID, 0, 100))
        examined.insert(finding.filePath);
    EXPECT_EQ(examined, expected);
}

TEST_F(PCScanTest, treeScannedWhileItIsCounted_findsWhatEachFileHoldsWithProgressReachingTheTotal)
{
    // More files than the walk keeps ahead of the scan, in nested folders, markers here and there.
    QSet<QPair<QString, QString>> expected;
    // The numbers spread the files over 7 by 13 folders: i = 97 becomes d6/e6/f97.sh with the
    // EICAR marker, i = 89 becomes d5/e11/f89.sh with the self-test marker. 0 is a multiple of
    // both 97 and 89 and takes the first branch, so there are 52 files of the first kind and 56 of
    // the second, 108 findings in all.
    for (int i = 0; i < 5000; ++i) {
        const QString name = QStringLiteral("d%1/e%2/f%3.%4").arg(i % 7).arg(i % 13).arg(i).arg(i % 2 ? "sh" : "pdf");
        if (i % 97 == 0)
            expected.insert({ place(name), QStringLiteral("eicar_test_file") });
        else if (i % 89 == 0)
            expected.insert({ place(name, "padding Zarvo self-test padding"), QStringLiteral("zarvo_self_test") });
        else
            place(name, QByteArray("clean ") + QByteArray::number(i));
    }

    // The scanner callback needs the very object it is being passed to, so it goes through this
    // pointer, which is set before the run starts and any scanner can read it.
    PCScan* running = nullptr;
    std::mutex seenLock;
    std::vector<ScanStatus> seen;
    auto scan = std::make_unique<PCScan>(
        engine(), PCScan::Roots { { tree.path() }, {} }, [&](const QString& path, const QString& resolvedPath) {
            const ScanStatus status = running->currentStatus();
            {
                // The callback is entered from several scanning threads at once, so the vector
                // needs a lock of its own.
                std::lock_guard guard(seenLock);
                seen.push_back(status);
            }
            return engine().scanResolvedFile(path, resolvedPath);
        });
    running = scan.get();
    const QString runID = runQuick(*scan);

    QSet<QPair<QString, QString>> found;
    for (const SecurityFinding& finding : scan->results(runID, 0, 10000))
        found.insert({ finding.filePath, finding.rule });
    EXPECT_EQ(found, expected);
    ASSERT_EQ(seen.size(), 5000u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // The status was taken inside a file's own scan, so at least 1 here means that a file is
        // counted when its scan begins, not when it ends. The total must already include it, or
        // progress would pass 100 percent.
        EXPECT_GE(seen[i].filesScanned, 1);
        EXPECT_LE(seen[i].filesScanned, seen[i].filesTotal);
    }
    const ScanStatus status = scan->currentStatus();
    EXPECT_EQ(status.state, "completed");
    EXPECT_EQ(status.filesTotal, 5000);
    EXPECT_EQ(status.filesScanned, 5000);
    EXPECT_EQ(status.findingsCount, expected.size());
}

TEST_F(PCScanTest, switchesAndTrustChangedDuringTheScan_applyToTheFilesAfter)
{
    // All three files have the same content and therefore the same hash, so it doesn't matter
    // which one is hashed below, and trusting one of them trusts the others.
    const QSet<QString> files { place("one.sh"), place("two.sh"), place("three.sh") };
    const QString hash = *ContentDigest::ofFile(*files.begin());
    const QString trustFile = edrFile("edr_trust.json");
    const QByteArray otherEntry
        = RemedyRecords::encode(QList<TrustEntry> { { QString(64, u'0'), "/x", "2026-03-01T09:30:00Z" } });
    const QByteArray eicarEntry = RemedyRecords::encode(QList<TrustEntry> { { hash, "/x", "2026-03-01T09:30:00Z" } });
    // Equal sizes are the point of the rewrite case: neither size nor, often, the time stamp tells
    // the new trust file from the old, yet the change must be noticed.
    ASSERT_EQ(otherEntry.size(), eicarEntry.size());

    // firstFound is what is expected of the file scanned before the change, laterFound of the two
    // scanned after it. Which file comes first is known only once the scan runs.
    struct Case
    {
        const char* name;
        QByteArray trustedBefore; // the trust file's content, none when empty
        std::function<void(const QString& scanned)> change; // right after the first file's scan
        bool firstFound;
        bool laterFound;
    };
    const Case cases[] = {
        { "trusted through the engine", {}, [&](const QString& scanned) { EXPECT_TRUE(engine().trust(scanned, {})); },
            true, false },
        // The same size and the same file, often in the clock tick of the last read.
        { "trust file rewritten in place by another writer", otherEntry,
            [&](const QString&) { ASSERT_TRUE(writeFile(trustFile, eicarEntry)); }, true, false },
        { "untrusted through the engine", eicarEntry, [&](const QString&) { EXPECT_TRUE(engine().untrust(hash)); },
            false, true },
        { "switched off through the engine", {},
            [&](const QString&) { EXPECT_TRUE(engine().setEnabled("test-markers", false)); }, true, false },
        { "settings file rewritten by another writer", {},
            [&](const QString&) { ASSERT_TRUE(writeFile(edrFile("edr_settings.json"), R"({"test-markers":false})")); },
            true, false },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case starts without the trust the one before it left behind, and with the switch on
        // again, as the last cases turn it off.
        QFile::remove(trustFile);
        if (!item.trustedBefore.isEmpty()) {
            ASSERT_TRUE(writeFile(trustFile, item.trustedBefore));
        }
        ASSERT_TRUE(engine().setEnabled("test-markers", true));
        // The files after the first wait for the change, as they would on one scanning thread.
        std::mutex lock;
        std::condition_variable changed;
        QString first;
        bool changeMade = false;
        auto scan = std::make_unique<PCScan>(
            engine(), PCScan::Roots { { tree.path() }, {} }, [&](const QString& path, const QString& resolvedPath) {
                std::unique_lock guard(lock);
                if (!first.isEmpty()) {
                    changed.wait(guard, [&] { return changeMade; });
                    guard.unlock();
                    return engine().scanResolvedFile(path, resolvedPath);
                }
                // Claimed under the lock, so exactly one call takes the part of the first file;
                // all others find the name set and wait for changeMade. The change comes after
                // this file's scan, so its result still reflects the old state.
                first = path;
                guard.unlock();
                QList<SecurityFinding> found = engine().scanResolvedFile(path, resolvedPath);
                item.change(path);
                guard.lock();
                changeMade = true;
                changed.notify_all();
                return found;
            });
        const QString runID = runQuick(*scan);

        QSet<QString> expected;
        // With "trusted through the engine" and one.sh scanned first, only one.sh is expected;
        // with "untrusted through the engine" it is two.sh and three.sh. Reading first needs no
        // lock, as the run is over.
        for (const QString& file : files) {
            if (file == first ? item.firstFound : item.laterFound)
                expected.insert(file);
        }
        QSet<QString> found;
        for (const SecurityFinding& finding : scan->results(runID, 0, 10))
            found.insert(finding.filePath);
        EXPECT_EQ(found, expected);
    }
    // The trust file outlives the test and would hide the marker from the ones that follow.
    QFile::remove(trustFile);
}

// Below a root the walk follows no link, so its paths need no resolving; the root itself may be reached
// through one, into the product's own files or out of them.
TEST_F(PCScanTest, rootsReachedThroughLinks_areJudgedByWhereTheyLead)
{
    // The folder lies inside the product's own data and not in the tree, so it is also removed by
    // hand at the end.
    const QString own = EndpointSecurity::edrDirectory() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(writeFile(own + "/sample.sh", eicar()));
    const QString elsewhere = QFileInfo(place("elsewhere/sample.sh")).absolutePath();
    ASSERT_TRUE(QFile::link(own, tree.path() + "/to-own"));
    ASSERT_TRUE(QFile::link(elsewhere, own + "/out"));
    // The link has a candidate's name and leads to a marker file, so if the walk followed it the
    // finding would show.
    ASSERT_TRUE(QFile::link(own + "/sample.sh", elsewhere + "/linked.sh"));
    ASSERT_TRUE(QFile::link(own, elsewhere + "/linked-folder"));

    struct Case
    {
        const char* name;
        QString root;
        QStringList found; // relative to the root as given
    };
    const Case cases[] = {
        { "a link to our own folder", tree.path() + "/to-own", {} },
        { "our own folder, loosely spelt", own + "/./", {} },
        { "a link out of our own folder", own + "/out", { "/sample.sh" } },
        { "an unresolved path out of it", own + "/./out/", { "sample.sh" } },
        { "a folder holding links into ours", elsewhere, { "/sample.sh" } },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        PCScan scan(engine(), PCScan::Roots { { item.root }, {} });
        const QString runID = runQuick(scan);
        QStringList found;
        for (const SecurityFinding& finding : scan.results(runID, 0, 10))
            found << finding.filePath;
        // Findings name the path under the root as it was given, not as it resolves. That is why
        // the root ending in a slash, own + "/./out/", is paired with "sample.sh" and the others
        // with "/sample.sh".
        QStringList expected;
        for (const QString& relative : item.found)
            expected << item.root + relative;
        EXPECT_EQ(found, expected);
    }
    ASSERT_TRUE(QDir(own).removeRecursively());
}

TEST_F(PCScanTest, secondStart_isRefusedWhileARunIsGoing)
{
    place("a.sh");
    auto scan = makeScan();
    // With the queue held, the first run is certain to be still under way when the second start
    // comes, however fast the machine is.
    holdQueue(*scan);
    const auto first = scan->start("quick");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 16);
    EXPECT_EQ(scan->currentStatus().state, "running");
    // Another mode is refused just the same, and the refusal leaves the id and the result of the
    // first run as they were.
    const auto second = scan->start("full");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().description(), "Scan already running.");
    releaseQueue();
    scan->waitForRuns();
    EXPECT_EQ(scan->currentStatus().runID, *first);
    EXPECT_EQ(scan->results(*first, 0, 10).size(), 1);
}

TEST_F(PCScanTest, cancelledRun_isRecordedAsCancelledWithoutNotifying)
{
    place("a.sh");
    auto scan = makeScan();
    const QString before = notifier.lastMessage();
    holdQueue(*scan);
    const auto runID = scan->start("quick");
    ASSERT_TRUE(runID.has_value());
    // The cancel arrives before the run gets its turn on the queue, so it must end without
    // scanning a single file and still be recorded.
    scan->cancel();
    releaseQueue();
    scan->waitForRuns();

    const ScanStatus status = scan->currentStatus();
    EXPECT_EQ(status.state, "cancelled");
    EXPECT_EQ(status.filesScanned, 0);
    EXPECT_EQ(status.etaSeconds, 0);
    const QList<ScanRun> runs = scan->recentRuns(10);
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs[0].id, *runID);
    EXPECT_TRUE(runs[0].cancelled);
    EXPECT_EQ(notifier.lastMessage(), before);
}

// Every file holds the marker, so calls to the scanner, files scanned and findings must all come
// to the same number, however the threads interleave.
TEST_F(PCScanTest, cancelDuringTheScanningPass_keepsTheRunWithWhatItFound)
{
    constexpr int fileCount = 1000;
    constexpr int cancellingCall = 100; // by then the scanners are inside batches of many files
    for (int i = 0; i < fileCount; ++i)
        place(QStringLiteral("d%1/f%2.sh").arg(i % 3).arg(i));
    std::mutex lock;
    std::condition_variable changed;
    int scannerCalls = 0;
    bool released = false;
    PCScan* running = nullptr;
    // The scanners are held on their first files until the walk is done; one scan later asks for the cancel.
    auto scan = std::make_unique<PCScan>(
        engine(), PCScan::Roots { { tree.path() }, {} }, [&](const QString& path, const QString& resolvedPath) {
            // A copy taken under the lock, because other threads move scannerCalls on; exactly one
            // call sees the number that cancels. That call still scans its file afterwards, so it
            // counts as finished work.
            int call = 0;
            {
                std::unique_lock guard(lock);
                call = ++scannerCalls;
                changed.notify_all();
                changed.wait(guard, [&] { return released; });
            }
            if (call == cancellingCall)
                running->cancel();
            return engine().scanResolvedFile(path, resolvedPath);
        });
    running = scan.get();
    const QString before = notifier.lastMessage();
    const auto runID = scan->start("quick");
    ASSERT_TRUE(runID.has_value());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return scannerCalls >= 1; }));
    }
    // The walk counts on while files are being scanned.
    ASSERT_TRUE(waitUntil([&] { return scan->currentStatus().filesTotal == fileCount; }));
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    scan->waitForRuns();

    // Only the scans already begun when the cancel came are finished; each kept what it found.
    EXPECT_GE(scannerCalls, cancellingCall);
    // Each other scanner may have had one file in hand: with four scanners, 100 to 103 calls are
    // accepted. More would mean that a scanner went on through its batch after the cancel.
    EXPECT_LT(scannerCalls, cancellingCall + static_cast<int>(PCScan::scannerCount()));
    const ScanStatus status = scan->currentStatus();
    EXPECT_EQ(status.state, "cancelled");
    EXPECT_EQ(status.filesTotal, fileCount);
    EXPECT_EQ(status.filesScanned, scannerCalls);
    EXPECT_EQ(status.findingsCount, scannerCalls);
    const QList<ScanRun> runs = scan->recentRuns(10);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].cancelled);
    EXPECT_EQ(runs[0].filesScanned, scannerCalls);
    EXPECT_EQ(runs[0].findingsCount, scannerCalls);
    EXPECT_EQ(makeScan()->results(*runID, 0, fileCount).size(), scannerCalls); // reachable from the saved files
    EXPECT_EQ(notifier.lastMessage(), before);
}

TEST_F(PCScanTest, laterFilesScannedFirst_findingsStillInWalkOrder)
{
    for (int i = 0; i < 200; ++i)
        place(QStringLiteral("d%1/f%2.sh").arg(i % 5).arg(i));
    QStringList walkOrder;
    // The expected order is taken from an iteration of the same tree and is not sorted, so nothing
    // may be added or removed between here and the scan.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path().toStdString())) {
        if (entry.is_regular_file())
            walkOrder << QString::fromStdString(entry.path().string());
    }
    ASSERT_EQ(walkOrder.size(), 200);

    std::mutex lock;
    std::condition_variable changed;
    int othersScanned = 0;
    bool overtaken = false;
    // The first file's scan ends only after some file from a later batch has been scanned.
    auto scan = std::make_unique<PCScan>(
        engine(), PCScan::Roots { { tree.path() }, {} }, [&](const QString& path, const QString& resolvedPath) {
            QList<SecurityFinding> found = engine().scanResolvedFile(path, resolvedPath);
            std::unique_lock guard(lock);
            if (path == walkOrder.front()) {
                // Waiting gives up the lock, so the other scanners can count. After 20 seconds
                // overtaken stays false, and a scan that can't get ahead fails instead of hanging.
                overtaken = changed.wait_for(guard, 20s, [&] { return othersScanned > 0; });
            } else {
                ++othersScanned;
                changed.notify_all();
            }
            return found;
        });
    const QString runID = runQuick(*scan);

    EXPECT_TRUE(overtaken);
    QStringList found;
    for (const SecurityFinding& finding : scan->results(runID, 0, 1000))
        found << finding.filePath;
    EXPECT_EQ(found, walkOrder);
}

TEST_F(PCScanTest, fiftyFirstRun_dropsTheOldestWithItsFindings)
{
    place("a.sh");
    auto scan = makeScan();
    // Runs left by other tests would be dropped first; after clearing, the run below is the oldest
    // for certain and the fifty after it make 51.
    scan->clearRuns();
    const QString oldest = runQuick(*scan);
    for (int i = 0; i < 50; ++i)
        runQuick(*scan);

    const QList<ScanRun> runs = scan->recentRuns(100);
    ASSERT_EQ(runs.size(), 50);
    // The files are read directly, so the old run is shown to be gone from disk and not merely
    // left out of the list. One marker file per run gives 50 findings for 50 runs.
    const QByteArray runsText = readFile(edrFile("scan_runs.json"));
    const QByteArray findingsText = readFile(edrFile("scan_findings.json"));
    EXPECT_EQ(QJsonDocument::fromJson(runsText).array().size(), 50);
    EXPECT_EQ(QJsonDocument::fromJson(findingsText).array().size(), 50);
    EXPECT_FALSE(runsText.contains(oldest.toUtf8()));
    EXPECT_FALSE(findingsText.contains(oldest.toUtf8()));
}

TEST_F(PCScanTest, decisions_areSavedAtOnce)
{
    place("a.sh");
    QString runID;
    QString findingID;
    {
        auto scan = makeScan();
        runID = runQuick(*scan);
        const QList<SecurityFinding> found = scan->results(runID, 0, 10);
        ASSERT_EQ(found.size(), 1);
        findingID = found[0].id;
        // A decision returns the finding's id. An unknown action on a known finding is a bad
        // request; a known action on an unknown id is not found.
        EXPECT_EQ(scan->act(findingID, "ignore"), findingID);
        EXPECT_EQ(scan->act(findingID, "shred"), std::unexpected(OperationError(OperationError::Code::badRequest)));
        EXPECT_EQ(
            scan->act("0000000000000000", "ignore"), std::unexpected(OperationError(OperationError::Code::notFound)));
    }
    // The first scan object has been destroyed with its scope, so the decision can come only from
    // the saved files.
    auto fresh = makeScan();
    const QList<SecurityFinding> reread = fresh->results(runID, 0, 10);
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread[0].action, "ignored");
    EXPECT_TRUE(fresh->deleteRun(runID));
    EXPECT_TRUE(fresh->results(runID, 0, 10).isEmpty());
}

TEST_F(PCScanTest, scheduleEvent_startsAScanAndStampsOnlyLastRunAt)
{
    place("a.sh");
    ASSERT_TRUE(writeFile(
        ScanSchedule::file(), R"({"enabled":true,"intervalHours":1,"mode":"quick","lastRunAt":"","note":"kept"})"));
    auto scan = makeScan();
    scan->clearRuns();
    // The second argument makes the event come after 20 ms instead of the hour in the schedule.
    // The stamp in the file is the sign that it came, and the timer is disarmed before the wait so
    // that no further run is started.
    scan->rearmTimer(ScanSchedule::load(), 20ms);
    ASSERT_TRUE(waitUntil([&] { return !ScanSchedule::load().lastRunAt.isEmpty(); }));
    scan->rearmTimer({}); // disarmed
    scan->waitForRuns();
    EXPECT_FALSE(scan->recentRuns(10).isEmpty());
    const QJsonObject stored = QJsonDocument::fromJson(readFile(ScanSchedule::file())).object();
    EXPECT_EQ(stored.value("note").toString(), "kept");
    EXPECT_EQ(stored.value("lastRunAt").toString(), "2026-03-01T09:30:00Z");
    EXPECT_EQ(ScanSchedule::load().mode, "quick");
}

TEST_F(PCScanTest, scheduleDisabledMeanwhile_wins)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        { "disabled", R"({"enabled":false,"intervalHours":1,"mode":"quick","lastRunAt":""})" },
        { "no interval", R"({"enabled":true,"intervalHours":0,"mode":"quick","lastRunAt":""})" },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(writeFile(ScanSchedule::file(), item.file));
        // The log keeps lines from before, the first case's among them, so the wait is for one
        // more than there were.
        const int before = logLines(AppPaths::clientLogFile(), "Scheduled scan skipped").size();
        auto scan = makeScan();
        scan->clearRuns();
        scan->rearmTimer({ true, 1, "quick", "" }, 20ms); // armed as read at launch, disabled since
        ASSERT_TRUE(
            waitUntil([&] { return logLines(AppPaths::clientLogFile(), "Scheduled scan skipped").size() > before; }));
        scan->rearmTimer({});
        scan->waitForRuns();
        EXPECT_TRUE(scan->recentRuns(10).isEmpty());
        // Compared byte for byte: a skipped event must not write the file at all, not even with
        // equal values.
        EXPECT_EQ(readFile(ScanSchedule::file()), QByteArray(item.file));
    }
}

TEST_F(PCScanTest, scheduleEventRefusedBecauseAScanIsUnderWay_leavesLastRunAt)
{
    place("a.sh");
    const QByteArray stored = R"({"enabled":true,"intervalHours":1,"mode":"full","lastRunAt":"2026-02-01T00:00:00Z"})";
    ASSERT_TRUE(writeFile(ScanSchedule::file(), stored));
    auto scan = makeScan();
    scan->clearRuns();
    holdQueue(*scan);
    // The run under way is quick and the stored schedule says full, so the mode recorded at the
    // end tells which of the two ran.
    ASSERT_TRUE(scan->start("quick").has_value());

    ScanScheduleTimer::fire(*scan);
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), "Scheduled scan not started"),
        QStringList { "Scheduled scan not started: Scan already running." });
    EXPECT_EQ(readFile(ScanSchedule::file()), stored);

    releaseQueue();
    scan->waitForRuns();
    const QList<ScanRun> runs = scan->recentRuns(10);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].mode, "quick");
}

TEST_F(PCScanTest, scheduleWithoutFileOrWithAMissingKey_isTheDisabledDefault)
{
    // The second content lacks only the mode. The whole schedule then falls back to the default,
    // and enabled and intervalHours are not taken from it either.
    for (const QByteArray& content :
        { QByteArray(), QByteArray(R"({"enabled":true,"intervalHours":1,"lastRunAt":""})") }) {
        SCOPED_TRACE(content.toStdString());
        QFile::remove(ScanSchedule::file());
        if (!content.isEmpty()) {
            ASSERT_TRUE(writeFile(ScanSchedule::file(), content));
        }
        EXPECT_EQ(ScanSchedule::load(), ScanSchedule());
        EXPECT_FALSE(ScanSchedule::load().armed());
    }
}

} // namespace zarvo::test
