#include "ZarvoClient/UI/Features/Connection/ConnectionDetailsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A session's details as they move: a value ticks, a key appears, the session ends.
TEST(ConnectionDetailsModelTest, a_ticking_session_changes_only_its_rows)
{
    ConnectionDetailsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Rows new to the list that follow each other come in one insertion.
    const auto insertedRows = [&inserted] {
        int rows = 0;
        for (const QList<QVariant>& insertion : inserted)
            rows += insertion.at(2).toInt() - insertion.at(1).toInt() + 1;
        return rows;
    };

    model.setRows({ { QStringLiteral("Session Duration"), QStringLiteral("00:00:01") },
        { QStringLiteral("TLS"), QStringLiteral("TLSv1.3") } });
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(insertedRows(), 2);

    model.setRows({ { QStringLiteral("Session Duration"), QStringLiteral("00:00:02") },
        { QStringLiteral("TLS"), QStringLiteral("TLSv1.3") } });
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 0);
    EXPECT_EQ(model.index(0).data(ConnectionDetailsModel::valueRole).toString(), QStringLiteral("00:00:02"));

    model.setRows({ { QStringLiteral("Local IP"), QStringLiteral("10.8.0.2") },
        { QStringLiteral("Session Duration"), QStringLiteral("00:00:02") },
        { QStringLiteral("TLS"), QStringLiteral("TLSv1.3") } });
    EXPECT_EQ(insertedRows(), 3);
    EXPECT_EQ(model.index(0).data(ConnectionDetailsModel::keyRole).toString(), QStringLiteral("Local IP"));
    EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("Local IP"));

    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
} // namespace zarvo
