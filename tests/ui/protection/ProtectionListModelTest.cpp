/*
 * Drives the protection list models through successive setRows calls and checks which signals come
 * out, since views rely on those to keep their widgets. Small builders make records from ids, and
 * keys() reads a model back through its key role. Most checks depend on order: a model carries its
 * rows, busy marks and failure marks from one call to the next, and a signal spy goes on counting
 * until it is cleared. The last test puts a ModelRowsView on such a model and counts how often it
 * has to build a row widget.
 */
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionLists.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace zarvo::test {

namespace {

// The same id and action give the same field values each time, so passing such a record again must
// count as unchanged. A test changes only the action to get a real data change.
SecurityFinding finding(const QString& id, const QString& action = QStringLiteral("pending"))
{
    SecurityFinding made;
    made.id = id;
    made.fileName = id + QStringLiteral(".sh");
    made.action = action;
    return made;
}

QList<SecurityFinding> findings(const QStringList& ids)
{
    QList<SecurityFinding> made;
    for (const QString& id : ids)
        made << finding(id);
    return made;
}

QStringList keys(const FindingListModel& model)
{
    QStringList listed;
    for (int row = 0; row < model.rowCount(); ++row)
        listed << model.data(model.index(row), FindingListModel::keyRole).toString();
    return listed;
}

} // namespace

// Each step replaces the list; rows present before and after keep their index, so views keep their widgets.
TEST(ProtectionListModelTest, replaceInsertsRemovesAndMovesOnlyWhatChanged)
{
    // A step starts from the rows the step before it left, so the order of this table is part of
    // the test: "one gone from the middle" only removes b because n, a, b, c was loaded just
    // before.
    struct Step
    {
        const char* what;
        QStringList ids;
    };
    const QList<Step> steps {
        { "first load", { "a", "b", "c" } },
        { "newest on top", { "n", "a", "b", "c" } },
        { "one gone from the middle", { "n", "a", "c" } },
        { "reordered", { "c", "n", "a" } },
        { "all new", { "x", "y" } },
        { "emptied", {} },
        { "filled again", { "p", "q", "r", "s" } },
        { "one key twice", { "p", "p", "q" } },
    };
    FindingListModel model;
    // The tester watches the model's signals and checks that rows, indexes and counts agree with
    // them. In Fatal mode a broken insert, remove or move ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Persistent indexes are taken before the update because the model has to carry them along
        // itself. Plain indexes would not show whether a row was moved or was removed and inserted
        // again.
        QList<QPair<QString, QPersistentModelIndex>> before;
        for (int row = 0; row < model.rowCount(); ++row)
            before.append({ model.rowAt(row).id, QPersistentModelIndex(model.index(row)) });
        // New spies in each step start at zero, so the checks below cover this step's setRows
        // alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        model.setRows(findings(step.ids));

        QStringList wanted = step.ids;
        // A key given twice is listed once, at its first place: p, p, q becomes p, q.
        wanted.removeDuplicates();
        EXPECT_EQ(keys(model), wanted);
        // A reset would drop every index and make views rebuild everything. No data change may be
        // reported either, as rows that share an id are equal here.
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(changes.size(), 0);
        // Rows that stayed keep their index, which follows them to their new place.
        for (const auto& [id, index] : before) {
            // Indexes of removed rows turn invalid and have no new place to compare. In the
            // "reordered" step the index of c goes from row 2 to row 0.
            if (wanted.contains(id) && index.isValid()) {
                EXPECT_EQ(index.row(), wanted.indexOf(id)) << id.toStdString();
            }
        }
    }
    EXPECT_EQ(keys(model), QStringList({ "p", "q" }));
}

TEST(ProtectionListModelTest, aChangedRecordIsOneRowChangeAndBusyAndFailureFollowTheKey)
{
    FindingListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(findings({ "a", "b" }));
    // The spies start after the first load, so its inserts are not counted.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    model.setRows({ finding("a"), finding("b", QStringLiteral("quarantine")) });
    // Record a is equal to the one already held, so only row 1 is reported.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_EQ(model.rowAt(1).action, "quarantine");

    model.setBusy(QStringLiteral("a"), true);
    // Setting a mark to the value it already has emits nothing, so the total is 2: one from the
    // new action of b and one from the first setBusy.
    model.setBusy(QStringLiteral("a"), true);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(model.data(model.index(0), FindingListModel::busyRole).toBool());
    model.setFailure(QStringLiteral("a"), QStringLiteral("The process could not be ended."));
    EXPECT_EQ(model.data(model.index(0), FindingListModel::failureRole).toString(), "The process could not be ended.");
    model.setBusy(QStringLiteral("a"), false);
    model.setFailure(QStringLiteral("a"), {});
    EXPECT_FALSE(model.data(model.index(0), FindingListModel::busyRole).toBool());
    EXPECT_TRUE(model.data(model.index(0), FindingListModel::failureRole).toString().isEmpty());
    // The count runs on from 2: setting the failure, clearing busy and clearing the failure add
    // one signal each.
    EXPECT_EQ(changes.size(), 5);

    // Marks of a key stay while its row is away and show again when it comes back.
    model.setFailure(QStringLiteral("b"), QStringLiteral("refused"));
    model.setRows(findings({ "a" }));
    model.setRows(findings({ "a", "b" }));
    EXPECT_EQ(model.data(model.index(1), FindingListModel::failureRole).toString(), "refused");
    // Only the signals of clearFailures should count from here. The failure of a was already
    // cleared above, so b in row 1 is the one row left to report.
    changes.clear();
    model.clearFailures();
    EXPECT_TRUE(model.failure(QStringLiteral("b")).isEmpty());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 1);
}

TEST(ProtectionListModelTest, everyListKeysItsRecordsByTheirOwnIdentity)
{
    CategoryListModel switches;
    ScanRunListModel runs;
    QuarantineListModel quarantine;
    TrustListModel trusted;
    QAbstractItemModelTester switchesTester(&switches, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester runsTester(&runs, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester quarantineTester(&quarantine, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester trustedTester(&trusted, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ProtectionCategory markers;
    markers.id = QStringLiteral("test-markers");
    markers.name = QStringLiteral("Test markers");
    switches.setRows({ markers });
    // The id stays the same, so this second setRows must update the existing row rather than treat
    // it as known and skip it.
    markers.enabled = true;
    switches.setRows({ markers });
    EXPECT_TRUE(switches.rowAt(0).enabled);
    ScanRun run;
    run.id = QStringLiteral("run-1");
    runs.setRows({ run });
    QuarantineEntry held;
    held.id = QStringLiteral("q-1");
    held.name = QStringLiteral("invoice.js");
    quarantine.setRows({ held });
    TrustEntry kept;
    // Trust entries are keyed by their hash, not by their path, as the key role check below shows.
    kept.sha256 = QStringLiteral("abc");
    kept.path = QStringLiteral("/tmp/tool.bin");
    trusted.setRows({ kept });

    EXPECT_EQ(switches.data(switches.index(0), Qt::DisplayRole).toString(), "Test markers");
    EXPECT_EQ(runs.rowOf(QStringLiteral("run-1")), 0);
    EXPECT_EQ(quarantine.data(quarantine.index(0), Qt::DisplayRole).toString(), "invoice.js");
    EXPECT_EQ(trusted.data(trusted.index(0), TrustListModel::keyRole).toString(), "abc");
    // Emptying the lists while the testers are still attached puts the removal of the last row
    // under their checks too.
    trusted.setRows({});
    quarantine.setRows({});
    runs.setRows({});
    switches.setRows({});
    EXPECT_TRUE(runs.isEmpty() && quarantine.isEmpty() && trusted.isEmpty() && switches.isEmpty());
}

// The light view keeps the widgets of rows that did not change and remakes only the others.
TEST(ModelRowsViewTest, followsTheModelRowByRowWithinItsLimit)
{
    FindingListModel model;
    model.setRows(findings({ "a", "b", "c" }));
    // The window owns the view, and it is declared after the model, so the view is destroyed while
    // its model still exists.
    QWidget window;
    int made = 0;
    auto* view = new ModelRowsView(
        model,
        [&](int row, QWidget* parent) {
            ++made;
            auto* rowWidget = new QWidget(parent);
            // The name is fixed when the widget is built, so a changed action can only show up in
            // it if the view built a new widget for that row.
            rowWidget->setObjectName(model.rowAt(row).id + QLatin1Char(':') + model.rowAt(row).action);
            return rowWidget;
        },
        &window, 3);
    const auto names = [&] {
        QStringList listed;
        for (int index = 0; index < view->column()->count(); ++index)
            listed << view->column()->itemAt(index)->widget()->objectName();
        return listed;
    };
    EXPECT_EQ(names(), QStringList({ "a:pending", "b:pending", "c:pending" }));
    // The guarded pointer turns null if the view deletes this widget, which would make the
    // identity check near the end fail.
    const QPointer<QWidget> kept = view->findChild<QWidget*>("b:pending");
    made = 0;

    // With a limit of 3, n enters at the top and c drops out at the bottom. Only n needs a new
    // widget.
    model.setRows(findings({ "n", "a", "b", "c" }));
    EXPECT_EQ(names(), QStringList({ "n:pending", "a:pending", "b:pending" }));
    EXPECT_EQ(made, 1);

    model.setRows({ finding("n"), finding("a", QStringLiteral("trust")), finding("b"), finding("c") });
    EXPECT_EQ(names(), QStringList({ "n:pending", "a:trust", "b:pending" }));
    // One more than before: only the record of a differs, so n and b keep their widgets.
    EXPECT_EQ(made, 2);

    // Two rows leave, so c comes back within the limit while b moves up to first place with its
    // original widget.
    model.setRows(findings({ "b", "c" }));
    EXPECT_EQ(names(), QStringList({ "b:pending", "c:pending" }));
    EXPECT_EQ(view->column()->itemAt(0)->widget(), kept.data());

    model.setRows({});
    EXPECT_EQ(view->shownRows(), 0);
}

} // namespace zarvo::test
