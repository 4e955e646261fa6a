/*
 * Checks the notification log, a file with one JSON record per line, and the store that appends to
 * it, reads it from the newest record back and deletes from it. Many cases write the file
 * directly, call the store and compare the bytes or ids that result, so they fix the file format
 * as well. The store is shared by the process while its file can change underneath it, so the next
 * id has to follow the file. Events are collected by NotificationEvents and arrive only when the
 * event loop runs.
 */
#include "ZarvoClient/Core/NotificationStore.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <thread>
#include <vector>

using namespace zarvo;

namespace {

QByteArray logBytes()
{
    return test::fileContents(AppPaths::notificationsFile());
}

// Replaces the whole file without the store's knowledge, as another program could.
void writeLog(const QByteArray& bytes)
{
    ASSERT_TRUE(Files::writeBytes(bytes, AppPaths::notificationsFile()));
}

// Uses the record's own JSON writer, so a comparison with this line checks the content but not the
// format; the literal bytes in the first case below do that. toJsonLine adds no line feed, hence
// the one here, which chopped(1) takes off again where a case needs an unfinished line.
QByteArray line(qint64 id, const char* message = "m")
{
    return NotificationRecord { id, Severity::info, message, "2026-01-01 00:00:00" }.toJsonLine() + '\n';
}

// Keeps the order of the records, so comparing the result checks the order too.
std::vector<qint64> ids(const QList<NotificationRecord>& records)
{
    std::vector<qint64> result;
    for (const auto& record : records)
        result.push_back(record.id);
    return result;
}

// Records of every notification event delivered to the GUI thread.
class NotificationEvents final
{
public:
    NotificationEvents()
        : m_subscription(EventBus::shared().subscribe([this](const AppEvent& event) {
            // Other kinds of event come over the same bus; get_if gives null for them and they are
            // passed over.
            if (const auto* notification = std::get_if<AppEvents::notification>(&event))
                records.push_back(notification->record);
        }))
    {
    }

    std::vector<NotificationRecord> records;

private:
    // Declared after `records`, so it is destroyed first and its callback can't reach a list that
    // is already gone. The callback holds `this`, so the object has to stay where it was built.
    EventBus::Subscription m_subscription;
};

class NotificationStoreTest : public ::testing::Test
{
protected:
    NotificationStore& store = NotificationStore::shared();
};

} // namespace

TEST_F(NotificationStoreTest, notify_appendsOneCompactLineWithLocalDate_andPublishesTheSameRecord)
{
    // A fixed time makes the date predictable; its 890 ms are not part of the record.
    Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890)); });
    NotificationEvents events;

    EXPECT_TRUE(store.notify(Severity::warning, "Saved to /tmp/a \"b\"\tä\nnext"));

    // The tab and the line feed are written as the escapes \t and \n, which keeps a message with a
    // line break on one line of the file. The ä stays as it is, in UTF-8.
    EXPECT_EQ(logBytes(),
        QByteArray(R"({"id":1,"notification_type":"warning","message":"Saved to /tmp/a \"b\"\tä\nnext",)"
                   R"("date":"2026-03-04 05:06:07"})"
                   "\n"));
    ASSERT_TRUE(test::waitUntil([&] { return events.records.size() == 1; }));
    EXPECT_EQ(events.records[0],
        (NotificationRecord { 1, Severity::warning, "Saved to /tmp/a \"b\"\tä\nnext", "2026-03-04 05:06:07" }));
    // The clock is shared by the process, so the fixed time must not outlive this case.
    Clock::setForTesting({});
}

// Each log is written anew, so the store has no id of its own for it: the same as a process opening it first.
TEST_F(NotificationStoreTest, nextID_isOneMoreThanLastValidRecord)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> log; // absent: no file
        qint64 nextID;
    };
    QByteArray large;
    for (qint64 id = 1; id <= 3000; ++id)
        large += line(id);
    // A line counts only if it is a full record: a whole number as id, text as message, and no key
    // absent. The last such line decides. With records 1 and 2 and the first 30 bytes of record 3,
    // the last valid id is 2 and the next is 3; a lone record with the id 60.5 doesn't count, so
    // numbering starts at 1.
    const Case cases[] = {
        { "missing log", std::nullopt, 1 },
        { "empty log", QByteArray(), 1 },
        { "one record", line(1), 2 },
        { "gaps", line(1) + line(2) + line(7), 8 },
        { "larger than many read blocks", large, 3001 },
        { "last record larger than a read block", line(1) + line(2, QByteArray(200 * 1024, 'l').constData()), 3 },
        { "torn last line", line(1) + line(2) + line(3).first(30), 3 },
        { "torn last line after a large log", large + line(3001).first(30), 3001 },
        // Only a hand edit puts ids out of order; the log's own order is trusted.
        { "out of order", line(9) + line(3), 4 },
        { "broken lines around", "{\"id\":40,\n" + line(4) + "garbage\n\n   \t\n", 5 },
        { "padded with spaces, tabs and CR", " \t" + line(6).chopped(1) + " \t\r\n", 7 },
        { "no trailing line feed", line(2).chopped(1), 3 },
        { "lacks date",
            R"({"id":50,"notification_type":"info","message":"m"})"
            "\n" + line(1),
            2 },
        { "id as text",
            R"({"id":"90","notification_type":"info","message":"m","date":"d"})"
            "\n",
            1 },
        { "fractional id",
            R"({"id":60.5,"notification_type":"info","message":"m","date":"d"})"
            "\n",
            1 },
        { "message not text",
            R"({"id":70,"notification_type":"info","message":3,"date":"d"})"
            "\n",
            1 },
        { "keys in another order",
            R"({"date":"d","message":"m","id":12,"notification_type":"info"})"
            "\n",
            13 },
        { "line too long", line(80, QByteArray(NotificationStore::maxLineBytes, 'x').constData()) + line(3), 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the row that has no log would carry on from the file of an earlier row.
        QFile::remove(AppPaths::notificationsFile());
        if (c.log)
            writeLog(*c.log);
        store.notify(Severity::info, "next");
        // Reading the record back also proves that it was put on a line of its own after a last
        // line that was torn or had no line feed; joined to such a line, it could not be read.
        const auto newest = store.all(1);
        ASSERT_EQ(newest.size(), 1);
        EXPECT_EQ(newest[0].id, c.nextID);
        EXPECT_EQ(newest[0].message, "next");
    }
}

TEST_F(NotificationStoreTest, concurrentWriters_getDistinctConsecutiveIDsAndWholeLines)
{
    constexpr int writers = 8;
    constexpr int perWriter = 25;
    {
        // The threads are joined at the end of this block, so all have finished before the log is
        // read.
        std::vector<std::jthread> threads;
        for (int writer = 0; writer < writers; ++writer)
            threads.emplace_back([this] {
                for (int i = 0; i < perWriter; ++i)
                    store.notify(Severity::info, "from a thread");
            });
    }
    // 8 writers with 25 messages each must leave exactly the ids 1 to 200; a number given twice or
    // left out makes the lists differ.
    std::vector<qint64> stored = ids(store.all());
    std::ranges::sort(stored);
    std::vector<qint64> expected(writers * perWriter);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(stored, expected);
    // Counts raw lines as well, because all() passes over broken ones without a word.
    EXPECT_EQ(logBytes().count('\n'), writers * perWriter);
}

TEST_F(NotificationStoreTest, skipPhrases_dropMessageWithoutTrace)
{
    struct Case
    {
        const char* message;
        bool recorded;
    };
    // The phrase is found anywhere in the message and in any case, but its spacing must match:
    // with two spaces before "certificate" the message is kept.
    const Case cases[] = {
        { "  THERE is No New Certificate \n", false },
        { "\tServer says: no new certificate today", false },
        { "No New CERTIFICATE", false },
        { "A new certificate is available.", true },
        { "no new  certificate", true },
    };
    NotificationEvents events;
    int recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(store.notify(Severity::info, c.message), c.recorded);
        recorded += c.recorded ? 1 : 0;
        EXPECT_EQ(store.all().size(), recorded);
    }
    ASSERT_TRUE(test::waitUntil([&] { return events.records.size() == size_t(recorded); }));
    // Two of the five messages are recorded, so two events are due; this turn of the event loop
    // lets one for a dropped message show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.records.size(), size_t(recorded));
}

TEST_F(NotificationStoreTest, all_newestFirstWithOffsetAndLimit)
{
    writeLog(line(1) + line(2) + line(3) + line(4) + line(5));
    struct Case
    {
        std::optional<qsizetype> limit;
        qsizetype offset;
        std::vector<qint64> ids;
    };
    // The offset counts from the newest record and is applied before the limit: limit 2 with
    // offset 1 skips 5 and gives 4 and 3. A negative offset acts as 0, one past the end gives
    // nothing, and no limit means all that remain.
    const Case cases[] = {
        { std::nullopt, 0, { 5, 4, 3, 2, 1 } },
        { 2, 1, { 4, 3 } },
        { 0, 0, {} },
        { 10, 3, { 2, 1 } },
        { std::nullopt, 7, {} },
        { 1, -2, { 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit.value_or(-1) << " offset " << c.offset);
        EXPECT_EQ(ids(store.all(c.limit, c.offset)), c.ids);
    }
}

TEST_F(NotificationStoreTest, all_readFromTheEnd_keepsRecordsThatSpanBlocksAndSkipsOverlongLines)
{
    const QByteArray longMessage(200 * 1024, 'l');
    // The message alone is as long as a whole line may be, so with the JSON around it the line is
    // over the limit and record 80 is passed over. Record 2 is long too but within the limit, and
    // must come back whole.
    const QByteArray overlong(NotificationStore::maxLineBytes, 'x');
    writeLog(line(1) + line(2, longMessage.constData()) + line(80, overlong.constData()) + line(3) + "garbage\n"
        + line(4).chopped(1));

    // Skipped lines don't use up the limit. Read from the end, 4 counts although its line feed is
    // missing, the garbage doesn't, then come 3 and, past the overlong line, 2.
    EXPECT_EQ(ids(store.all(3)), (std::vector<qint64> { 4, 3, 2 }));
    EXPECT_EQ(store.all(1, 2).value(0).message, QString::fromLatin1(longMessage));
    EXPECT_EQ(ids(store.all()), (std::vector<qint64> { 4, 3, 2, 1 }));
    EXPECT_EQ(ids(store.all(5, 3)), (std::vector<qint64> { 1 }));
}

TEST_F(NotificationStoreTest, logChangedByAnotherWriter_isReadAgainForTheNextID)
{
    store.notify(Severity::info, "first");
    // The store itself has just written id 1, so an id kept in memory would lead to 2; the file
    // now ends with 41, and the next must be 42.
    writeLog(line(1) + line(41));
    store.notify(Severity::info, "after the log was replaced");
    EXPECT_EQ(store.all(1).value(0).id, 42);

    // This time the file has only grown since the store's last write of 42. The foreign record 90
    // must be noticed all the same, which makes the next id 91.
    Files::appendLine(QString::fromUtf8(line(90).chopped(1)), AppPaths::notificationsFile());
    store.notify(Severity::info, "after a line was appended");
    EXPECT_EQ(store.all(1).value(0).id, 91);
}

TEST_F(NotificationStoreTest, deleteRecord_removesEveryRecordWithThatIDAndRewritesValidLinesOnly)
{
    // Id 1 is there twice and both records go. The broken line goes with them, because the file is
    // written anew from the valid records.
    writeLog(line(1, "a") + "broken\n" + line(2, "b") + line(1, "again"));
    EXPECT_TRUE(store.deleteRecord(1));
    EXPECT_EQ(logBytes(), line(2, "b"));

    writeLog(line(3) + "broken\n");
    // False means that no record had this id, yet the broken line is still cleared out of the
    // file.
    EXPECT_FALSE(store.deleteRecord(9));
    EXPECT_EQ(logBytes(), line(3));

    EXPECT_TRUE(store.deleteRecord(3));
    // Deleting the last record leaves an empty file, not a missing one.
    EXPECT_TRUE(QFile::exists(AppPaths::notificationsFile()));
    EXPECT_EQ(logBytes(), QByteArray());
}

TEST_F(NotificationStoreTest, laterReads_seeTheDeletesAskedBefore_andTheLogKeepsItsFormat)
{
    writeLog(line(1) + line(2) + line(3) + line(4));
    // These calls don't wait for the file work. It is done in the order it was asked for, so the
    // read that follows must find 2 and 4 gone.
    store.deleteRecordLater(2);
    store.deleteRecordLater(4);
    QObject receiver;
    // Optional, so that an answer with no records can be told from no answer yet.
    std::optional<QList<NotificationRecord>> read;
    store.readNewestLater(10, &receiver, [&read](const QList<NotificationRecord>& records) { read = records; });
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }));
    EXPECT_EQ(ids(*read), (std::vector<qint64> { 3, 1 }));
    store.deleteRecordLater(1);
    // The delete gives no answer to wait for, so the file may be compared only once the queued
    // work is done.
    store.waitForFileWork();
    EXPECT_EQ(logBytes(), line(3));
}

// The next id comes from the last record in the log. With 2 deleted that is 1, so the new message
// is given 2 again: an id is unique within the log at one time, not for good, and code that holds
// on to one may later meet another message under it.
TEST_F(NotificationStoreTest, deletingHighestID_givesItAgainToNextNotification)
{
    writeLog(line(1) + line(2));
    ASSERT_TRUE(store.deleteRecord(2));
    store.notify(Severity::info, "after delete");
    EXPECT_EQ(ids(store.all()), (std::vector<qint64> { 2, 1 }));
}

namespace {
// An address nobody listens on: the bus is unreachable for this process.
void withoutSessionBus()
{
    // Qt opens the session bus on first use and then keeps the connection, so the address must be
    // set before anything in the process asks for the bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(test::processRoot()) + "/no-bus");
}
} // namespace

TEST_F(NotificationStoreTest, withoutSessionBus_recordsAndPublishes_andLogsBannerAsSuppressed)
{
    withoutSessionBus();
    NotificationEvents events;

    // The banner is an extra to the record: without a bus the message must still be stored and
    // published, and the client log notes the banner that was not shown.
    EXPECT_TRUE(store.notify(Severity::error, "Tunnel failed", true, { { "action", "focus-app" } }));

    EXPECT_EQ(ids(store.all()), std::vector<qint64> { 1 });
    ASSERT_TRUE(test::waitUntil([&] { return events.records.size() == 1; }));
    EXPECT_TRUE(test::waitUntil([] {
        Log::waitForPendingWrites();
        return test::fileContents(AppPaths::clientLogFile())
            .contains("banner suppressed (notifications denied): Zarvo Client — Tunnel failed\n");
    }));
}

TEST_F(NotificationStoreTest, withoutSessionBus_authorisationIsDenied_andAskingForItLeavesAWarning)
{
    withoutSessionBus();
    store.logAuthorizationState();
    store.requestBannerAuthorization();
    // The queries come first and the log second, because the queries themselves write the lines
    // looked for below.
    store.waitForAuthorizationQueries();
    Log::waitForPendingWrites();

    EXPECT_TRUE(test::fileContents(AppPaths::clientLogFile())
                    .contains("Notification authorisation: DENIED — macOS will show no banners; alerts=false, "
                              "banners preference=true\n"));
    EXPECT_TRUE(
        test::fileContents(AppPaths::errorLogFile()).contains("Notification authorization failed: no session bus: "));
    // Two calls but one record: asking for authorisation leaves the warning, while logging the
    // state writes to the client log alone.
    const auto records = store.all();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].severity, Severity::warning);
    EXPECT_TRUE(records[0].message.startsWith("The desktop is not showing Zarvo Client's notifications"));
}
