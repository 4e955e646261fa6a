/*
 * Checks that the conversation list shows only conversations with a question, newest first, and
 * that an update arrives as row inserts, removals and data changes, not as a reset. Each case
 * loads the same two conversations with "a" active, applies one new state and compares the rows
 * and signals that follow. An item model tester watches the model throughout.
 */
#include "ZarvoClient/UI/Features/Assistant/ConversationListModel.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// All messages made here are the user's. An empty list gives a conversation without a question,
// which the model leaves out.
OssiaConversation conversation(const char* id, QStringList asked)
{
    OssiaConversation made { QString::fromLatin1(id), {} };
    for (const QString& question : asked)
        made.messages.append({ QStringLiteral("user"), question });
    return made;
}

QStringList ids(const ConversationListModel& model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.index(row).data(ConversationListModel::idRole).toString());
    return shown;
}

TEST(ConversationListModelTest, lists_what_was_asked_newest_first_and_announces_each_change_as_views_expect)
{
    // Given oldest first, so the rows come out reversed: "b" is row 0 and "a" is row 1.
    const QList<OssiaConversation> two { conversation("a", { QStringLiteral("First?") }),
        conversation("b", { QStringLiteral("Second?") }) };
    const struct
    {
        const char* name;
        QList<OssiaConversation> after;
        QString activeAfter;
        QStringList ids;
        int inserted;
        int removed;
        // Rows are numbered as they stand after the change. When "c" gets its question it is
        // inserted at row 0, already active, and pushes "a" from row 1 to row 2; only "a" loses
        // its mark, hence { 2 }.
        QList<int> changedRows;
    } cases[] = {
        { "a new empty conversation is not listed", two + QList { conversation("c", {}) }, QStringLiteral("c"),
            { QStringLiteral("b"), QStringLiteral("a") }, 0, 0, { 1 } },
        { "another one picked", two, QStringLiteral("b"), { QStringLiteral("b"), QStringLiteral("a") }, 0, 0,
            { 0, 1 } },
        { "a question in the new one", two + QList { conversation("c", { QStringLiteral("Third?") }) },
            QStringLiteral("c"), { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a") }, 1, 0, { 2 } },
        { "one removed", { two[1] }, QStringLiteral("b"), { QStringLiteral("b") }, 0, 1, { 0 } },
        { "nothing new", two, QStringLiteral("a"), { QStringLiteral("b"), QStringLiteral("a") }, 0, 0, {} },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ConversationListModel model;
        // Attached before the first load so that it sees both updates; in Fatal mode an
        // inconsistent signal or index aborts the run.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setConversations(two, QStringLiteral("a"));
        // The spies start after the first load, so they count only what the second one causes.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        model.setConversations(entry.after, entry.activeAfter);

        EXPECT_EQ(ids(model), entry.ids);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(test::spannedRows(inserts), entry.inserted);
        EXPECT_EQ(test::spannedRows(removals), entry.removed);
        QList<int> changedRows;
        // Argument 0 of dataChanged is the top-left index. Only its row is noted, so the case
        // expecting { 0, 1 } needs two signals, in that order.
        for (const QList<QVariant>& change : changes)
            changedRows.append(change.at(0).toModelIndex().row());
        EXPECT_EQ(changedRows, entry.changedRows);
        // When the active conversation is not listed, as with the empty "c", no row may be active.
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            EXPECT_EQ(index.data(ConversationListModel::activeRole).toBool(),
                index.data(ConversationListModel::idRole).toString() == entry.activeAfter);
        }
    }
}

// The text is compared with the conversation's own title(), so the test does not depend on how a
// title is formed.
TEST(ConversationListModelTest, a_row_shows_the_conversations_title)
{
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const OssiaConversation asked = conversation("a", { QStringLiteral("How do I share a file?") });
    model.setConversations({ asked }, QString());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), asked.title());
}

} // namespace
} // namespace zarvo
