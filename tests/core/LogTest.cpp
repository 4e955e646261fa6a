/*
 * Checks the format of a log line and that lines keep their order, within one thread and with
 * several writing at once. A line may still be on its way to the file when Log::client or
 * Log::error returns, so the cases call waitForPendingWrites before they read.
 */
#include "ZarvoClient/Core/Log.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"

#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {
} // namespace

TEST(Log, fileLine_isLocalTimeAsciiWhateverTheLocale)
{
    // A default locale with other digits must not change the line. The 870 ms are cut off, not
    // rounded: the second stays 09.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QDateTime when(QDate(2024, 5, 1), QTime(13, 45, 9, 870));
    EXPECT_EQ(Log::fileLine(when, "Connected"), "2024-05-01 13:45:09 - Connected");
    QLocale::setDefault(QLocale::c());
}

TEST(Log, client_firstCallCreatesLogWithOneLine_laterCallsAppend)
{
    AppPaths::bootstrap();
    Log::client("first");
    Log::waitForPendingWrites();
    const QByteArray once = test::fileContents(AppPaths::clientLogFile());
    EXPECT_EQ(once.count('\n'), 1);
    EXPECT_TRUE(once.endsWith(" - first\n"));

    // A line feed inside a message is written as it stands, so one call can fill two lines of the
    // file.
    Log::client("second\ncontinued");
    Log::error("broken");
    Log::waitForPendingWrites();
    const QByteArray lines = test::fileContents(AppPaths::clientLogFile());
    EXPECT_TRUE(lines.startsWith(once));
    EXPECT_TRUE(lines.endsWith(" - second\ncontinued\n"));
    EXPECT_TRUE(test::fileContents(AppPaths::errorLogFile()).endsWith(" - broken\n"));
}

TEST(Log, linesFromManyThreadsKeepCallOrderPerThreadAndNeverInterleave)
{
    AppPaths::bootstrap();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Log::client(QString("t%1-%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    Log::waitForPendingWrites();
    const QList<QByteArray> lines = test::fileContents(AppPaths::clientLogFile()).split('\n');
    // 4 threads with 50 lines each, plus the empty piece that split() gives after the last line
    // feed.
    ASSERT_EQ(lines.size(), 201);
    int next[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < 200; ++i) {
        // Cuts the date off: "2024-05-01 13:45:09 - t2-7" leaves "t2-7", whose second character is
        // the thread's number. Two lines run into each other would not match the text expected
        // below.
        const QByteArray message = lines[i].mid(lines[i].indexOf(" - ") + 3);
        const int thread = message.mid(1, 1).toInt();
        EXPECT_EQ(message, QString("t%1-%2").arg(thread).arg(next[thread]).toUtf8());
        ++next[thread];
    }
}
