/*
 * Checks the rules that turn protection records into what the page shows: badges, row actions,
 * paging, switch states and texts. Nearly all of it is table driven: each case holds the input
 * with the expected result, and the trace names the case that failed. The rules are called as
 * plain functions on values, without a window, and the paging rule gets its records through a
 * callback that the test supplies and watches.
 */
#include "ZarvoClient/UI/Features/Protection/ProtectionRules.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Protection/DetectionBadge.h"

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// The optional arguments keep "not known" apart from a real value: a missing pid means there is no
// process to act on, and suspended may be true, false or unknown.
SecurityFinding finding(
    const QString& action, std::optional<std::int32_t> pid, std::optional<bool> suspended, const QString& path)
{
    SecurityFinding made;
    made.id = QStringLiteral("f1");
    made.action = action;
    made.pid = pid;
    made.suspended = suspended;
    made.filePath = path;
    return made;
}

// Ids run from 0 to count - 1, and a count of 0 gives an empty list.
QList<SecurityFinding> numbered(qsizetype count)
{
    QList<SecurityFinding> list;
    for (qsizetype index = 0; index < count; ++index) {
        SecurityFinding made;
        made.id = QString::number(index);
        list << made;
    }
    return list;
}

} // namespace

// Colours go by the exact, case-sensitive action word. Words without a fixed label get each word
// capitalised and the secondary text colour, so "QUARANTINED" reads like the known label but is
// not orange.
TEST(ProtectionRulesTest, badgeFollowsTheActionExactly)
{
    const QColor orange = Theme::rgb(249, 115, 22);
    const QColor green = Theme::rgb(34, 197, 94);
    const struct
    {
        QString action;
        QString label;
        QColor colour;
    } cases[] = {
        { "quarantined", "Quarantined", orange },
        { "trusted", "Marked safe", green },
        { "killed", "Ended", orange },
        { "allowed", "Allowed", green },
        { "ignored", "Ignored", Theme::textSecondary() },
        { "pending", "Pending", Theme::textSecondary() },
        { "QUARANTINED", "Quarantined", Theme::textSecondary() }, // not the decided word: shown as it stands
        { "held by admin", "Held By Admin", Theme::textSecondary() },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.action.toStdString());
        const DetectionBadge::Resolution badge = DetectionBadge::resolution(entry.action);
        EXPECT_EQ(badge.label, entry.label);
        EXPECT_EQ(badge.colour, entry.colour);
    }
}

// The lists are compared in order, so this also fixes the order of the buttons. Process actions
// need a pid, file actions need a path, and neither is offered unless the action is exactly
// "pending".
TEST(ProtectionRulesTest, rowOffersOnlyTheOpenDecisions)
{
    using A = ProtectionRules::RowAction;
    const struct
    {
        const char* what;
        SecurityFinding finding;
        QList<A> actions;
    } cases[] = {
        { "held process with a file", finding("pending", 42, true, "/tmp/x"),
            { A::endIt, A::allowAndResume, A::quarantine, A::keep, A::reveal } },
        { "watched process", finding("pending", 42, false, ""), { A::endIt, A::allow } },
        { "suspension unknown", finding("pending", 42, std::nullopt, ""), { A::endIt, A::allow } },
        { "file only", finding("pending", std::nullopt, std::nullopt, "/tmp/x"),
            { A::quarantine, A::keep, A::reveal } },
        { "neither", finding("pending", std::nullopt, std::nullopt, ""), {} },
        { "decided", finding("quarantined", 42, true, "/tmp/x"), {} },
        { "decided in other case", finding("Pending", 42, true, "/tmp/x"), {} },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        EXPECT_EQ(ProtectionRules::rowActions(entry.finding), entry.actions);
    }
}

// A page shows 20 records but asks for 21, and the extra one only tells whether older records
// exist. With 21 stored, page 0 shows 20 and reports older ones, while page 1 starts at offset 20
// and shows the last one.
TEST(ProtectionRulesTest, pagesAskOneMoreAndStepBackOnce)
{
    const struct
    {
        const char* what;
        qsizetype stored;
        qsizetype page;
        qsizetype shownPage;
        qsizetype shown;
        bool older;
    } cases[] = {
        { "nothing", 0, 0, 0, 0, false },
        { "exactly a page", 20, 0, 0, 20, false },
        { "one more than a page", 21, 0, 0, 20, true },
        { "second page holds the oldest", 21, 1, 1, 1, false },
        { "shrunk below the third page", 15, 2, 1, 0, false },
        { "emptied second page", 15, 1, 0, 15, false },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Keeps every offset and limit the rule asks for, so the requests can be checked as well
        // as the result.
        QList<std::pair<qsizetype, qsizetype>> asked;
        const QList<SecurityFinding> stored = numbered(entry.stored);
        const auto page = ProtectionRules::loadPage(entry.page, [&](qsizetype offset, qsizetype limit) {
            asked.append({ offset, limit });
            // An offset past the end gives an empty list, which is what makes the rule step back a
            // page.
            return stored.mid(offset, limit);
        });
        EXPECT_EQ(page.page, entry.shownPage);
        EXPECT_EQ(page.detections.size(), entry.shown);
        EXPECT_EQ(page.hasOlder, entry.older);
        ASSERT_FALSE(asked.isEmpty());
        // The first request must be for the page the caller named, even when the result comes from
        // the one before it.
        EXPECT_EQ(asked.first(), std::make_pair(entry.page * 20, qsizetype(21)));
        // One step back at most. With 15 stored and page 2 asked, offset 40 and then offset 20 are
        // both empty, and the result stays at page 1 with nothing shown instead of going on to
        // page 0.
        EXPECT_LE(asked.size(), 2);
    }
    // Pages count from 0 in the code and from 1 in the label.
    EXPECT_EQ(ProtectionRules::pageLabel(0), "Page 1");
    EXPECT_EQ(ProtectionRules::pageLabel(1), "Page 2");
    // The pager is needed as soon as there is somewhere to go: older records ahead, or a page
    // before this one.
    EXPECT_FALSE(ProtectionRules::showsPager(0, false));
    EXPECT_TRUE(ProtectionRules::showsPager(0, true));
    EXPECT_TRUE(ProtectionRules::showsPager(1, false));
    EXPECT_EQ(ProtectionRules::emptyDetectionsText(0), "Nothing has been flagged on this computer.");
    EXPECT_EQ(ProtectionRules::emptyDetectionsText(1), "No more detections.");
}

// An enforced rule locks a switch only while it is on, so one that is still off can be turned on
// to meet the policy. A change being applied, or a category that cannot work here, locks the
// switch whatever the rule says.
TEST(ProtectionRulesTest, switchesLockOnlyWhatThePolicyHoldsOn)
{
    ProtectionCategory category;
    category.id = QStringLiteral("test-markers");
    // Maps a category id to the reason it cannot be used on this computer.
    const QMap<QString, QString> unavailable { { "on-access-scan", "needs an extension" } };
    const struct
    {
        const char* what;
        QString id;
        bool enabled;
        std::optional<PolicyState> rule;
        bool applying;
        bool enforced;
        bool usable;
    } cases[] = {
        { "no rule", "test-markers", true, std::nullopt, false, false, true },
        { "soft rule", "test-markers", true, PolicyState::soft, false, false, true },
        { "enforced and on", "test-markers", true, PolicyState::enforced, false, true, false },
        { "enforced but off can be turned on", "test-markers", false, PolicyState::enforced, false, true, true },
        { "another switch applying", "test-markers", false, std::nullopt, true, false, false },
        { "not possible here", "on-access-scan", false, PolicyState::enforced, false, true, false },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        category.id = entry.id;
        category.enabled = entry.enabled;
        // Built anew for each case, so no rule leaks into the next one. Without a rule the map
        // stays empty, which differs from holding a soft rule.
        PolicyRules rules;
        if (entry.rule)
            rules.insert(entry.id, *entry.rule);
        const auto state = ProtectionRules::switchState(category, rules, unavailable, entry.applying);
        EXPECT_EQ(state.enforced, entry.enforced);
        EXPECT_EQ(state.usable, entry.usable);
        // Only a category that is unavailable here carries a reason. Switches locked by policy or
        // by a running change have none.
        EXPECT_EQ(state.reason.has_value(), entry.id == "on-access-scan");
    }
}

TEST(ProtectionRulesTest, textsOfPillsBannerSectionsAndDetails)
{
    EXPECT_EQ(ProtectionRules::pillText("Detection", true), "Detection: on");
    EXPECT_EQ(ProtectionRules::pillText("Blocking", false), "Blocking: off");
    EXPECT_EQ(ProtectionRules::quarantineTitle(1), "Quarantine · 1 held");
    // The count is written without a thousands separator.
    EXPECT_EQ(ProtectionRules::trustedTitle(1234), "Marked safe · 1234");

    // Only name, severity and time are set, which shows which lines appear for a record with
    // little in it.
    SecurityFinding shouted;
    shouted.fileName = "a.exe";
    shouted.severity = "CRITICAL";
    shouted.ts = "2026-01-02T03:04:05Z";
    const auto lines = ProtectionRules::detailLines(shouted);
    QStringList labels;
    for (const auto& line : lines)
        labels << line.first;
    // There is no "Path" line because no path is set, while the match, rule and engine lines
    // appear although this test never fills them.
    EXPECT_EQ(labels, QStringList({ "File", "What matched", "Rule", "Engine", "Severity", "Seen" }));
    // Positions 4 and 5 follow from the label order checked above. The severity is put into normal
    // case, but the time is passed through as it was received.
    EXPECT_EQ(lines[4].second, "Critical");
    EXPECT_EQ(lines[5].second, "2026-01-02T03:04:05Z");
    shouted.filePath = "/tmp/a.exe";
    // Once a path is set, its line goes in second, right after the file name, and moves the later
    // lines down by one.
    EXPECT_EQ(ProtectionRules::detailLines(shouted)[1], qMakePair(QString("Path"), QString("/tmp/a.exe")));
}

// Two findings of one file name are told apart by the folder, the home folder short as the file manager shows it.
TEST(ProtectionRulesTest, folderOfAPathShortensOnlyTheHomeFolder)
{
    // The home folder must match as a whole path part: a folder whose name merely begins with the
    // same letters stays written out in full. A file directly in the root gives "/", and a bare
    // name without a slash gives an empty folder.
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {
        { "/home/ann/Downloads/invoice.sh", "~/Downloads" },
        { "/home/ann/invoice.sh", "~" },
        { "/home/anna/invoice.sh", "/home/anna" },
        { "/tmp/invoice.sh", "/tmp" },
        { "/invoice.sh", "/" },
        { "invoice.sh", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProtectionRules::folderOf(c.path, "/home/ann"), c.folder);
    }
}
