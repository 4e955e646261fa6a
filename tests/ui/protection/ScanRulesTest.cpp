#include "ZarvoClient/UI/Features/Protection/ScanRules.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(ScanRulesTest, timeLeftInMinutesAndSeconds)
{
    const struct
    {
        std::optional<qint64> eta;
        QString text;
    } cases[] = {
        { std::nullopt, "" },
        { 0, "" },
        { -3, "" },
        { 59, "~0m 59s left" },
        { 60, "~1m 0s left" },
        { 185, "~3m 5s left" },
        { 3725, "~62m 5s left" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.eta.value_or(-1));
        EXPECT_EQ(ScanRules::timeLeft(entry.eta), entry.text);
    }
}

TEST(ScanRulesTest, progressAndCounter)
{
    const test::DefaultLocale plain(QLocale::c());
    const struct
    {
        qint64 scanned;
        qint64 total;
        double fraction;
        QString counter;
    } cases[] = {
        { 0, 0, 0.0, "0 / 0" },
        { 5, 0, 0.0, "5 / 0" },
        { 1, 4, 0.25, "1 / 4" },
        { 12345, 12345, 1.0, "12345 / 12345" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.counter.toStdString());
        ScanStatus status;
        status.filesScanned = entry.scanned;
        status.filesTotal = entry.total;
        EXPECT_DOUBLE_EQ(ScanRules::progress(status), entry.fraction);
        EXPECT_EQ(ScanRules::counter(status), entry.counter);
    }
}

TEST(ScanRulesTest, emptyStateSpeaksOfTheRunInView)
{
    ScanStatus live;
    live.filesScanned = 7;
    ScanRun chosen;
    chosen.filesScanned = 3;
    const struct
    {
        const char* what;
        QString state;
        std::optional<ScanRun> chosen;
        QString text;
        QString symbol;
    } cases[] = {
        { "never scanned", "idle", std::nullopt, "Run a scan to check this computer.", "magnifyingglass" },
        { "running", "running", std::nullopt, "Scanning… nothing found so far.", "hourglass" },
        { "cancelled", "cancelled", std::nullopt, "Run a scan to check this computer.", "magnifyingglass" },
        { "completed", "completed", std::nullopt, "Nothing found in 7 files.", "checkmark.seal" },
        { "chosen run counts its own files", "idle", chosen, "Nothing found in 3 files.", "checkmark.seal" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        live.state = entry.state;
        const auto empty = ScanRules::emptyFindings(live, entry.chosen);
        EXPECT_EQ(empty.text, entry.text);
        EXPECT_EQ(empty.symbol, entry.symbol);
    }
}

TEST(ScanRulesTest, countsAreWrittenForTheLocale)
{
    const struct
    {
        QLocale locale;
        QString counter;
        QString files;
    } cases[] = {
        { QLocale::c(), "12345 / 1234567", "12345 files" },
        { QLocale(QLocale::English, QLocale::UnitedStates), "12,345 / 1,234,567", "12,345 files" },
        { QLocale(QLocale::German, QLocale::Germany), "12.345 / 1.234.567", "12.345 files" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.locale.name().toStdString());
        const test::DefaultLocale written(entry.locale);
        ScanStatus status;
        status.filesScanned = 12345;
        status.filesTotal = 1234567;
        EXPECT_EQ(ScanRules::counter(status), entry.counter);
        ScanRun run;
        run.filesScanned = 12345;
        EXPECT_EQ(ScanRules::runFilesText(run), entry.files);
    }
}

TEST(ScanRulesTest, historyLinesAndMoreFindings)
{
    ScanRun run;
    run.mode = "quick";
    run.filesScanned = 1;
    EXPECT_EQ(ScanRules::runModeText(run), "Quick");
    EXPECT_EQ(ScanRules::runFilesText(run), "1 files");
    EXPECT_EQ(ScanRules::runResultText(run), "clean");
    EXPECT_EQ(ScanRules::runResultColour(run), Theme::textTertiary());
    run.findingsCount = 1;
    EXPECT_EQ(ScanRules::runResultText(run), "1 found");
    EXPECT_EQ(ScanRules::runResultColour(run), Theme::warning());
    run.cancelled = true;
    EXPECT_EQ(ScanRules::runModeText(run), "Quick · cancelled");

    EXPECT_EQ(ScanRules::moreFindings(50, 50), std::nullopt);
    EXPECT_EQ(ScanRules::moreFindings(60, 50), "10 more");
    EXPECT_EQ(ScanRules::historyTitle(false), "Previous scans");

    ScanStatus status;
    status.runID = "live";
    EXPECT_EQ(ScanRules::runInView("", status), "live");
    EXPECT_EQ(ScanRules::runInView("chosen", status), "chosen");
}
