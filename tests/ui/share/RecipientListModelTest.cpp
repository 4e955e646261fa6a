#include "ZarvoClient/UI/Features/Transfer/RecipientListModel.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"

#include "ShareFakes.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TransferPeer recipient(const char* commonname, bool qkd = false, bool reachable = true)
{
    return { QString::fromLatin1(commonname), QString::fromLatin1(commonname).toUpper(), {},
        QStringLiteral("10.17.0.9"), qkd, reachable };
}

QStringList commonnames(const RecipientListModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row).data(RecipientListModel::commonnameRole).toString());
    return names;
}

TEST(RecipientListModelTest, each_change_of_the_rows_is_announced_the_way_views_expect)
{
    const struct
    {
        const char* name;
        QList<TransferPeer> before;
        QSet<QString> selectedBefore;
        QList<TransferPeer> after;
        QSet<QString> selectedAfter;
        int inserted;
        int removed;
        QList<int> changedRows;
    } cases[] = {
        { "a first list", {}, {}, { recipient("a"), recipient("b") }, {}, 2, 0, {} },
        { "a peer more", { recipient("a") }, {}, { recipient("a"), recipient("b") }, {}, 1, 0, {} },
        { "every peer gone", { recipient("a"), recipient("b") }, { QStringLiteral("a") }, {}, {}, 0, 2, {} },
        { "the same peers in another order", { recipient("a"), recipient("b") }, {}, { recipient("b"), recipient("a") },
            {}, 1, 1, {} },
        { "one ticked", { recipient("a"), recipient("b") }, {}, { recipient("a"), recipient("b") },
            { QStringLiteral("b") }, 0, 0, { 1 } },
        { "one became ready for QKD", { recipient("a"), recipient("b") }, {}, { recipient("a", true), recipient("b") },
            {}, 0, 0, { 0 } },
        { "nothing new", { recipient("a") }, { QStringLiteral("a") }, { recipient("a") }, { QStringLiteral("a") }, 0, 0,
            {} },
        { "a peer listed twice stays listed twice", { recipient("a") }, {}, { recipient("a"), recipient("a") },
            { QStringLiteral("a") }, 1, 0, { 0 } },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        RecipientListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(entry.before, entry.selectedBefore);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        model.setRows(entry.after, entry.selectedAfter);

        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(test::spannedRows(inserts), entry.inserted);
        EXPECT_EQ(test::spannedRows(removals), entry.removed);
        QList<int> changedRows;
        for (const QList<QVariant>& change : changes)
            changedRows.append(change.at(0).toModelIndex().row());
        EXPECT_EQ(changedRows, entry.changedRows);
        ASSERT_EQ(model.rowCount(), entry.after.size());
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.index(row).data(RecipientListModel::commonnameRole), entry.after[row].commonname);
            EXPECT_EQ(model.index(row).data(RecipientListModel::selectedRole).toBool(),
                entry.selectedAfter.contains(entry.after[row].commonname));
        }
    }
}

TEST(RecipientListModelTest, a_row_says_how_the_peer_is_reached_and_an_unreachable_one_is_not_enabled)
{
    RecipientListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({ recipient("q", true), recipient("c"), recipient("u", true, false) }, {});

    const struct
    {
        int row;
        const char* tooltip;
        bool enabled;
    } rows[] = { { 0, "QKD Connected", true }, { 1, "Connected", true }, { 2, "", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const QModelIndex index = model.index(row.row);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QString::fromLatin1(row.tooltip));
        EXPECT_EQ(index.flags().testFlag(Qt::ItemIsEnabled), row.enabled);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), model.peer(row.row).displayName());
    }
}

// The page model keeps its recipients in step: the mode chooses the list, a tick changes one row.
TEST(RecipientListModelTest, the_page_model_keeps_the_recipients_in_step)
{
    test::SharePageViewModel share;
    test::RecordingShareServices services;
    test::RecordingDriveWindow driveWindow;
    FilesPageModel page(share.viewModel, services, driveWindow);
    QAbstractItemModelTester tester(&page.recipients(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(page.recipients().rowCount(), 0);

    share.showRelayPeers({ recipient("a"), recipient("b") });
    EXPECT_EQ(commonnames(page.recipients()), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));

    QSignalSpy changes(&page.recipients(), &QAbstractItemModel::dataChanged);
    page.toggleRecipient(QStringLiteral("b"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(page.recipients().index(1).data(RecipientListModel::selectedRole).toBool());

    page.setSendMode(SendMode::drive);
    ASSERT_FALSE(services.peerCalls.empty());
    services.peerCalls.back().finish({ recipient("d") });
    EXPECT_TRUE(test::waitUntil([&] { return commonnames(page.recipients()) == QStringList { QStringLiteral("d") }; }));
}

} // namespace
} // namespace zarvo
