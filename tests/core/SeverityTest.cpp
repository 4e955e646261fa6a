/*
 * Checks that a severity survives the trip to its stored word and back, both on its own and inside
 * a notification's JSON line. The two tests cover the known words and the unknown ones, for which
 * the bare lookup and the record reader answer differently.
 */
#include "ZarvoClient/Core/Severity.h"
#include "ZarvoClient/Core/NotificationRecord.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(Severity, eachSeverityIsStoredAsItsWord_andReadBack)
{
    struct Case
    {
        Severity severity;
        const char* word;
    } cases[] = {
        { Severity::info, "info" },
        { Severity::success, "success" },
        { Severity::warning, "warning" },
        { Severity::error, "error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(severityWord(c.severity), QString::fromLatin1(c.word));
        EXPECT_EQ(severityFromWord(QString::fromLatin1(c.word)), c.severity);
        const NotificationRecord record { 4, c.severity, "m", "d" };
        EXPECT_TRUE(record.toJsonLine().contains(QByteArray(R"("notification_type":")") + c.word + '"'));
        EXPECT_EQ(NotificationRecord::fromJson(record.toJsonLine()), record);
    }
}

// A log line this client did not write is still a record, shown as information.
TEST(Severity, anotherWordInTheLog_readsAsInformation)
{
    // "Error" and "WARNING" differ from stored words only in case, so matching is case-sensitive.
    // The lookup returns nothing for these words; it is the record reader that falls back to info.
    for (const char* word : { "Error", "WARNING", "critical", "" }) {
        SCOPED_TRACE(word);
        EXPECT_EQ(severityFromWord(QString::fromLatin1(word)), std::nullopt);
        const auto record = NotificationRecord::fromJson(
            QByteArray(R"({"id":3,"notification_type":")") + word + R"(","message":"m","date":"d"})");
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->severity, Severity::info);
    }
}
