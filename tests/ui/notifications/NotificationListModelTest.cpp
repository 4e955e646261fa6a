/*
 * Checks how a list model of notifications reacts when its whole list is replaced. setRows() gets
 * a starting list and then a second one, and the signals sent in between show which rows the model
 * touched. A fatal QAbstractItemModelTester watches alongside, so a signal that does not match the
 * model's contents ends the run. A second test reads one row back through its roles.
 */
#include "ZarvoClient/UI/Features/Notifications/NotificationListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Severity and date are fixed, so two records made here are equal when their id and message are
// equal.
NotificationRecord record(qint64 id, const QString& message = QStringLiteral("Connected."))
{
    return { id, Severity::info, message, QStringLiteral("2026-01-02 03:04:05") };
}

QList<NotificationRecord> records(std::initializer_list<qint64> ids)
{
    QList<NotificationRecord> list;
    for (const qint64 id : ids)
        list.append(record(id));
    return list;
}

// Each change moves only the rows it must (which rows were inserted and removed), and none resets the model.
TEST(NotificationListModelTest, each_change_moves_only_the_rows_it_must)
{
    // The row numbers are those carried by the signals, in the order they arrive. `changed` counts
    // dataChanged signals, not rows.
    struct Change
    {
        const char* name;
        QList<NotificationRecord> from;
        QList<NotificationRecord> to;
        QList<int> inserted;
        QList<int> removed;
        int changed = 0;
    };
    // The numbers fit only removals made before insertions. In the reload, 3,2,1 loses row 1 (id
    // 2) and becomes 3,1, then id 4 goes in at row 0. In the new order, 2,1 loses row 1 and id 1
    // returns at row 0.
    const std::vector<Change> changes {
        { "a new one on top", records({ 2, 1 }), records({ 3, 2, 1 }), { 0 }, {} },
        { "the first ever", {}, records({ 1 }), { 0 }, {} },
        { "one deleted in the middle", records({ 3, 2, 1 }), records({ 3, 1 }), {}, { 1 } },
        { "all cleared", records({ 3, 2, 1 }), {}, {}, { 2, 1, 0 } },
        { "a reload with one gone and one new", records({ 3, 2, 1 }), records({ 4, 3, 1 }), { 0 }, { 1 } },
        { "a changed text", records({ 2, 1 }), { record(2, QStringLiteral("Disconnected.")), record(1) }, {}, {}, 1 },
        { "the same list", records({ 2, 1 }), records({ 2, 1 }), {}, {} },
        { "a new order", records({ 2, 1 }), records({ 1, 2 }), { 0 }, { 1 } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        NotificationListModel model;
        // Set before the tester and the spies are attached, so only the second setRows() is
        // recorded.
        model.setRows(change.from);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<int> inserted;
        QList<int> removed;
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &model, [&](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    inserted.append(row);
            });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &model, [&](const QModelIndex&, int first, int last) {
                // Counted downwards, so one signal for rows 0 to 2 gives 2,1,0, the same as three
                // single removals from the bottom.
                for (int row = last; row >= first; --row)
                    removed.append(row);
            });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setRows(change.to);

        EXPECT_EQ(model.rows(), change.to);
        EXPECT_EQ(inserted, change.inserted);
        EXPECT_EQ(removed, change.removed);
        EXPECT_EQ(changed.count(), change.changed);
        EXPECT_EQ(resets.count(), 0);
    }
}

TEST(NotificationListModelTest, rows_carry_the_record_and_its_parts)
{
    NotificationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const NotificationRecord shown { 7, Severity::warning, QStringLiteral("Certificate expires soon."),
        QStringLiteral("2026-01-02 03:04:05") };
    model.setRows({ shown });

    const QModelIndex index = model.index(0);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), shown.message);
    EXPECT_EQ(index.data(NotificationListModel::typeRole).toString(), severityWord(shown.severity));
    EXPECT_EQ(index.data(NotificationListModel::dateRole).toString(), shown.date);
    // The whole record must come back through the QVariant equal in each compared field, not only
    // the parts read above.
    EXPECT_EQ(index.data(NotificationListModel::recordRole).value<NotificationRecord>(), shown);
}

} // namespace
} // namespace zarvo
