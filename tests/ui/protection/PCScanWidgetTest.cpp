/*
 * Drives the computer scan view against a real scanner that looks only at a temporary folder.
 * Tests put files there, run scans either directly through runQuick() or by pressing the view's
 * buttons, and then read the widgets by object name. The view-model answers from a queue of its
 * own, so settle() or waitUntil() must come between an action and a look at its result. Holding
 * the scanner's queue keeps a scan running for as long as a test needs. The later tests follow the
 * keyboard focus and the accessible names as the controls are rebuilt.
 */
#include "GuiThreadReads.h"
#include "ProtectionViewsSupport.h"

#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/UI/Features/Protection/PCScanWidget.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRules.h"
#include "ZarvoFoundation/Clock.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <condition_variable>

namespace zarvo::test {

// Owns the scanned folder, the clock, the scanner and the view-model. SetUp() makes the scanner,
// shown() makes the view-model and the widget, and TearDown() takes them apart in the opposite
// order.
class PCScanWidgetTest : public ProtectionViewsTest
{
protected:
    void SetUp() override
    {
        ProtectionViewsTest::SetUp();
        const TestsOwnReads own;
        ASSERT_TRUE(tree.isValid());
        ASSERT_TRUE(engine().setEnabled("test-markers", true));
        // The clock reads the member at each call, so moving `now` forward moves the time for the
        // scanner as well.
        Clock::setForTesting([this] { return now; });
        // Both lists of roots hold only the temporary folder, so no scan reaches the real files of
        // the computer running the test.
        scan = std::make_unique<PCScan>(engine(), PCScan::Roots { { tree.path() }, { tree.path() } });
        // Starts every test with an empty history, which the exact run counts below rely on.
        scan->clearRuns();
    }

    void TearDown() override
    {
        const TestsOwnReads own;
        // SetUp() may have stopped at a failed ASSERT before the scanner was made. If there is
        // one, its runs must end before anything they use is destroyed.
        if (scan)
            scan->waitForRuns();
        // The view-model was built on the scanner, so it has to go first.
        bound.reset();
        scan.reset();
        Clock::setForTesting({});
        ProtectionViewsTest::TearDown();
    }

    // The default content is one the scanner reports, so a file placed without content counts as a
    // finding. EXPECT is used because ASSERT cannot be used in a function that returns a value.
    QString place(const QString& relative, const QByteArray& content = eicar())
    {
        const QString path = tree.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    std::unique_ptr<PCScanWidget> shown()
    {
        // Replaces any earlier view-model, so a widget from an earlier call must be gone before
        // this is called again. Tests keep the widget in a local variable, which ends before
        // TearDown() drops the model.
        bound = std::make_unique<BoundProtection>(engine(), *scan, policy(), yara);
        auto widget = std::make_unique<PCScanWidget>(bound->model);
        widget->resize(380, 560);
        widget->show();
        // The scan buttons wait for the queue's answer on the signature library.
        settle(bound->model);
        return widget;
    }

    // Runs one scan from start to end without the widget. An open widget is not told and needs
    // refresh().
    void runQuick()
    {
        const TestsOwnReads own;
        // Gives each run a later time than the one before, so the newest-first order is certain.
        now = now.addSecs(1);
        ASSERT_TRUE(scan->start(QStringLiteral("quick")).has_value());
        scan->waitForRuns();
    }

    // An engine on another signature library; it makes its folders as it is made, the test's own arranging.
    std::unique_ptr<EndpointSecurity> engineOn(YaraEngine& signatures)
    {
        const TestsOwnReads own;
        return std::make_unique<EndpointSecurity>(
            EndpointSecurity::Dependencies { policy(), signatures, notifier, {}, nullptr, folders, nullptr });
    }

    // The newest run comes first, so first() is the last one started.
    QList<ScanRun> recentRunsNow(int count)
    {
        const TestsOwnReads own;
        return scan->recentRuns(count);
    }

    // Holds the scan's queue, so a started run stays "running" until released.
    void holdQueue()
    {
        m_released = false;
        // Occupies the queue with a job that waits. The test must call releaseQueue() afterwards,
        // since TearDown() waits for the runs behind it.
        scan->queue().async([this] {
            std::unique_lock lock(m_holdLock);
            // The condition covers a wake-up without cause and a release that comes before the job
            // has begun to wait.
            m_holdReleased.wait(lock, [this] { return m_released; });
        });
    }
    void releaseQueue()
    {
        {
            // The flag is set under the lock, so the change cannot fall between the job's check
            // and its sleep and be missed.
            std::lock_guard lock(m_holdLock);
            m_released = true;
        }
        m_holdReleased.notify_all();
    }

    OwnTemporaryDir tree;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-14T09:30:00Z"), Qt::ISODate);
    std::unique_ptr<PCScan> scan;
    std::unique_ptr<BoundProtection> bound;

private:
    std::mutex m_holdLock;
    std::condition_variable m_holdReleased;
    bool m_released = false;
};

TEST_F(PCScanWidgetTest, scanDrivesProgressThenHistoryAndFindings)
{
    place("one.sh");
    place("two.sh");
    place("clean.sh", "echo fine");
    auto widget = shown();
    EXPECT_TRUE(visibleTexts(*widget).contains("Run a scan to check this computer."));
    renderNow(*widget, "pc-scan-empty");

    // Held before the click; otherwise three small files could be scanned before the running state
    // is seen.
    holdQueue();
    child(*widget, "quickScan")->click();
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "cancelScan") != nullptr; }));
    EXPECT_TRUE(widget->isPolling());
    EXPECT_NE(child<QProgressBar>(*widget, "scanBar"), nullptr);
    // The queue is held, so no file has been counted yet.
    EXPECT_EQ(child<QLabel>(*widget, "scanCounter")->text(), "0 / 0");
    renderNow(*widget, "pc-scan-running");

    releaseQueue();
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "quickScan") != nullptr; }));
    EXPECT_FALSE(widget->isPolling());
    // Only one.sh and two.sh carry the reported content. clean.sh adds to the files counted but
    // not to the findings, hence "2 found" beside "3 files".
    EXPECT_EQ(widget->findChildren<QWidget*>(QRegularExpression("^finding-")).size(), 2);
    EXPECT_FALSE(widget->findChildren<QWidget*>(QRegularExpression("^run-")).isEmpty());
    EXPECT_TRUE(visibleTexts(*widget).contains("2 found"));
    EXPECT_TRUE(visibleTexts(*widget).contains("3 files"));
    renderNow(*widget, "pc-scan-history");

    // Marking one finding safe turns its menu into the badge.
    child(*widget, "findingMenu")->click();
    auto* menu = widget->findChild<QMenu*>("findingActions");
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == "Mark as safe")
            action->trigger();
    }
    // The work on the queue comes first, then the widget still needs a turn of the event loop to
    // swap the menu for the badge.
    bound->model.waitForWork();
    ASSERT_TRUE(waitUntil([&] { return child<QLabel>(*widget, "badge") != nullptr; }));
    EXPECT_EQ(child<QLabel>(*widget, "badge")->text(), "Marked safe");
    EXPECT_EQ(trustedNow().size(), 1);
}

TEST_F(PCScanWidgetTest, pollingStopsWhenHiddenAndResumesWhenShown)
{
    place("one.sh");
    auto widget = shown();
    holdQueue();
    child(*widget, "quickScan")->click();
    ASSERT_TRUE(waitUntil([&] { return widget->isPolling() && child(*widget, "cancelScan") != nullptr; }));
    widget->hide();
    EXPECT_FALSE(widget->isPolling());
    widget->show();
    EXPECT_TRUE(widget->isPolling());

    // Cancelled while the queue is still held. Released first, the scan could finish before the
    // cancel arrives, and the history would not say "cancelled".
    child(*widget, "cancelScan")->click();
    releaseQueue();
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "quickScan") != nullptr; }));
    EXPECT_FALSE(widget->isPolling());
    EXPECT_TRUE(visibleTexts(*widget).contains("Quick · cancelled"));
}

TEST_F(PCScanWidgetTest, historyChoosesDeletesAndClearsRuns)
{
    // Covers the test's own arranging on this thread. It is ended before the widget is shown, so
    // that a read the widget makes here is not excused, and set again for the last check.
    std::optional<TestsOwnReads> own(std::in_place);
    for (int run = 0; run < 12; ++run) {
        // Only f0.sh is reported, and since files stay in the folder each run finds it again.
        place(QStringLiteral("f%1.sh").arg(run), run == 0 ? eicar() : QByteArray("echo clean"));
        runQuick();
    }
    const QList<ScanRun> runs = recentRunsNow(20);
    ASSERT_EQ(runs.size(), 12);
    const qsizetype chosenFindings = scan->results(runs[1].id, 0, 50).size();
    // Showing, choosing, deleting and clearing read and write the records on the view-model's queue.
    own.reset();
    auto widget = shown();
    settle(bound->model);
    // Of twelve runs the history shows ten, indexes 0 to 9. Deleting runs[0] makes room, and
    // runs[10] moves into view.
    EXPECT_EQ(widget->findChildren<QWidget*>(QRegularExpression("^run-")).size(), 10);
    EXPECT_EQ(widget->findChild<QWidget*>("run-" + runs[10].id), nullptr);

    inRow(*widget, "run-" + runs[0].id, "deleteRun")->click();
    widget->findChild<QMessageBox*>("deleteRunConfirmation")->findChild<QPushButton*>("confirm")->click();
    settle(bound->model);
    EXPECT_EQ(widget->findChild<QWidget*>("run-" + runs[0].id), nullptr);
    EXPECT_NE(widget->findChild<QWidget*>("run-" + runs[10].id), nullptr);

    inRow(*widget, "run-" + runs[1].id, "chooseRun")->click();
    settle(bound->model);
    EXPECT_TRUE(visibleTexts(*widget).contains("Results of this scan"));
    EXPECT_TRUE(widget->findChildren<QWidget*>(QRegularExpression("^run-")).isEmpty());
    EXPECT_EQ(widget->findChildren<QWidget*>(QRegularExpression("^finding-")).size(), chosenFindings);
    EXPECT_EQ(child(*widget, "clearRuns"), nullptr);
    QAbstractButton* back = child(*widget, "leaveRun");
    // Taken before the click, because the button is gone once the history is back.
    const QPoint backSpot = back->mapTo(widget.get(), back->rect().center());
    back->click();
    settle(bound->model);
    EXPECT_TRUE(visibleTexts(*widget).contains("Previous scans"));
    // A second press where "Back" was lands on no destructive button.
    QWidget* underBack = widget->childAt(backSpot);
    // childAt() gives null where there is no child, which passes. Otherwise neither the widget
    // there nor anything inside it may be the clear button.
    EXPECT_FALSE(underBack && (underBack->objectName() == "clearRuns" || child(*underBack, "clearRuns")));

    // Clearing asks first; Cancel is the default, so Return and Escape keep the history.
    for (const int key : { Qt::Key_Return, Qt::Key_Escape }) {
        SCOPED_TRACE(key);
        child(*widget, "clearRuns")->click();
        auto* question = widget->findChild<QMessageBox*>("clearRunsConfirmation");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->defaultButton()->objectName(), "cancel");
        QTest::keyClick(question, Qt::Key(key));
        // The second key needs a question of its own, so the first must be gone before the next
        // lookup by name.
        ASSERT_TRUE(waitUntil([&] { return widget->findChild<QMessageBox*>("clearRunsConfirmation") == nullptr; }));
        settle(bound->model);
        // Twelve runs less the one deleted above.
        EXPECT_EQ(recentRunsNow(20).size(), 11);
    }
    child(*widget, "clearRuns")->click();
    widget->findChild<QMessageBox*>("clearRunsConfirmation")->findChild<QPushButton*>("confirm")->click();
    settle(bound->model);
    EXPECT_EQ(widget->findChild<QWidget*>("runHistory"), nullptr);
    own.emplace();
    EXPECT_TRUE(recentRunsNow(20).isEmpty());
}

// With findings and a history, every control shows its focus and is named apart from the others: a finding's
// button by its file, a finding's row by what it shows.
TEST_F(PCScanWidgetTest, everyControlShowsWhereTheFocusIsAndHasANameOfItsOwn)
{
    place("one.sh");
    place("two.sh");
    runQuick();
    // The second scan covers three files and still has two findings, so both findings and a
    // history of two runs are on show.
    place("clean.sh", "echo fine");
    runQuick();
    auto widget = shown();
    settle(bound->model);
    const QList<QWidget*> menus = widget->findChildren<QWidget*>("findingMenu");
    ASSERT_EQ(menus.size(), 2);
    for (QWidget* menu : menus) {
        const QString file = menu->parentWidget()->findChild<QLabel*>("findingFile")->text();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), "Actions for " + file);
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(menu->parentWidget());
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        // The rest of the name is left open; only the file's name has to come first, followed by a
        // comma.
        EXPECT_TRUE(row->text(QAccessible::Name).startsWith(file + ", ")) << row->text(QAccessible::Name).toStdString();
    }
    EXPECT_EQ(test::controlsWithoutFocusRing(*widget).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(*widget).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(*widget).join(QStringLiteral("; ")).toStdString(), "");
}

// The control with the keyboard's focus, if it is on screen in the widget (not scrolled out of view) and starts no
// scan; why not otherwise.
std::string focusOnScreenAndStartingNothing(QWidget& widget)
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !widget.isAncestorOf(focused))
        return "focus outside the widget";
    const std::string name = focused->objectName().toStdString();
    // Checked before the place on screen, so a scan button is turned down even when it is fully
    // visible.
    if (name == "quickScan" || name == "fullScan")
        return "focus on " + name;
    auto* scroll = widget.findChild<QScrollArea*>("findings");
    // A control outside the scrolling part cannot be scrolled away, so it needs no further check.
    if (!scroll->isAncestorOf(focused))
        return "on " + name;
    // Put into the viewport's coordinates, where contains() asks for the whole control; one cut
    // off at the edge counts as out of view.
    const QRect inView(focused->mapTo(scroll->viewport(), QPoint()), focused->size());
    if (!scroll->viewport()->rect().contains(inView))
        return "focus on " + name + " out of view";
    return "on " + name;
}

// The controls are made anew as the scan changes; the focus follows them: on Quick scan once the window opens, on
// Cancel once a scan starts. When the scan ends, after choosing a run and after going back from it, it goes where
// the person was or to a control in view that starts no second scan on a second press.
TEST_F(PCScanWidgetTest, theFocusStaysInViewAndOffTheScanButtonsAsScansEndAndRunsAreChosen)
{
    // Three earlier runs give a history, and the scan started with the keyboard below becomes the
    // fourth.
    for (int run = 0; run < 3; ++run) {
        place(QStringLiteral("f%1.sh").arg(run), run == 0 ? eicar() : QByteArray("echo clean"));
        runQuick();
    }
    place("one.sh");
    place("two.sh");
    auto widget = shown();
    // Lower than the 560 set by shown(), so the content has to scroll and the focus could end up
    // out of view.
    widget->resize(380, 320);
    widget->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return widget->isActiveWindow(); }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == child(*widget, "quickScan"); }))
        << "focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");

    holdQueue();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "cancelScan") != nullptr; }));
    // Quick scan has been replaced by Cancel, so a focus that was not handed on would be lost
    // here.
    EXPECT_EQ(QApplication::focusWidget(), child(*widget, "cancelScan"));
    releaseQueue();
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "quickScan") != nullptr; }, 10s));
    settle(bound->model);
    // f0.sh, one.sh and two.sh are reported, so there is a finding's menu to receive the focus.
    EXPECT_EQ(focusOnScreenAndStartingNothing(*widget), "on findingMenu");
    const qsizetype runs = recentRunsNow(20).size();
    ASSERT_EQ(runs, 4);

    // The newest run, shown first, is the first of the history that Tab reaches.
    QWidget* newest = widget->findChild<QWidget*>("run-" + recentRunsNow(1).first().id);
    ASSERT_NE(newest, nullptr);
    QWidget* firstRun = nullptr;
    // The focus chain is a ring, so the walk stops when it is back at the widget. Hidden buttons
    // are passed over, as Tab does.
    for (QWidget* next = widget->nextInFocusChain(); next != widget.get() && firstRun == nullptr;
         next = next->nextInFocusChain()) {
        if (next->objectName() == "chooseRun" && next->isVisible())
            firstRun = next;
    }
    EXPECT_TRUE(newest->isAncestorOf(firstRun));
    // And the first a screen reader reads in the list.
    QAccessibleInterface* history = QAccessible::queryAccessibleInterface(newest->parentWidget());
    ASSERT_NE(history, nullptr);
    ASSERT_GT(history->childCount(), 0);
    // Compared by object, so the history's first accessible child must be the newest row itself.
    EXPECT_EQ(history->child(0)->object(), newest);

    newest->findChild<QWidget*>("chooseRun")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "leaveRun") != nullptr; }));
    settle(bound->model);
    EXPECT_EQ(focusOnScreenAndStartingNothing(*widget), "on leaveRun");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "leaveRun") == nullptr; }));
    settle(bound->model);
    // Going back returns the focus to the run that was opened, the newest one, as the next check
    // confirms.
    EXPECT_EQ(focusOnScreenAndStartingNothing(*widget), "on chooseRun");
    EXPECT_TRUE(
        widget->findChild<QWidget*>("run-" + recentRunsNow(1).first().id)->isAncestorOf(QApplication::focusWidget()));
    // A second press starts nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle(bound->model);
    // A scan started by mistake would be finished and recorded by now, so the count below could
    // not miss it.
    scan->waitForRuns();
    EXPECT_EQ(recentRunsNow(20).size(), runs);
}

// A past run shown, Tab to Quick scan, Space, wait for the end, Space: the second press lands on no scan button,
// and neither it nor a third starts a second scan.
TEST_F(PCScanWidgetTest, aScanEndingWhileAPastRunIsShownLeavesTheFocusOffTheScanButtons)
{
    place("clean.sh", "echo clean");
    runQuick();
    // Two runs, so there is an older one to open besides the latest.
    runQuick();
    auto widget = shown();
    widget->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return widget->isActiveWindow(); }));
    QWidget* older = widget->findChild<QWidget*>("run-" + recentRunsNow(2).last().id);
    ASSERT_NE(older, nullptr);
    older->findChild<QAbstractButton*>("chooseRun")->click();
    ASSERT_TRUE(waitUntil([&] { return child(*widget, "leaveRun") != nullptr; }));
    settle(bound->model);

    child(*widget, "quickScan")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The view has seen the scan end: the scan buttons back and usable, every read of the model answered.
    const auto ended = [&] {
        QAbstractButton* quick = child(*widget, "quickScan");
        // Two earlier runs and the one started with Space make three. The count alone is not
        // enough, since the record can exist before the view has rebuilt its buttons.
        return recentRunsNow(20).size() == 3 && quick != nullptr && quick->isEnabled()
            && child(*widget, "cancelScan") == nullptr;
    };
    ASSERT_TRUE(waitUntil(ended));
    settle(bound->model);
    // Asked again, because answers that arrived while settling may have rebuilt the controls.
    ASSERT_TRUE(waitUntil(ended));
    const std::string focus = focusOnScreenAndStartingNothing(*widget);
    // Either place will do: the view may still show the past run or have returned to the history.
    EXPECT_TRUE(focus == "on leaveRun" || focus == "on chooseRun") << focus;
    // Starts at 2 because the Space on Quick scan was the first press.
    for (int press = 2; press <= 3; ++press) {
        SCOPED_TRACE(press);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle(bound->model);
        scan->waitForRuns();
        EXPECT_EQ(recentRunsNow(20).size(), 3);
        EXPECT_EQ(child(*widget, "cancelScan"), nullptr);
    }
}

// A scan deleted with the keyboard hands the focus to the next scan's delete button, which only asks.
TEST_F(PCScanWidgetTest, deletingAScanLeavesTheFocusOnTheNextOnesDelete)
{
    place("clean.sh", "echo clean");
    runQuick();
    runQuick();
    auto widget = shown();
    widget->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return widget->isActiveWindow(); }));
    const QList<ScanRun> runs = recentRunsNow(2);
    QWidget* newest = widget->findChild<QWidget*>("run-" + runs.first().id);
    ASSERT_NE(newest, nullptr);
    QWidget* trash = newest->findChild<QWidget*>("deleteRun");
    trash->setFocus(Qt::TabFocusReason);
    // Deleted with the keyboard from the start, so the focus that has to move on is a real one.
    QTest::keyClick(trash, Qt::Key_Space);
    auto* question = widget->findChild<QMessageBox*>("deleteRunConfirmation");
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(waitUntil([&] { return widget->findChild<QWidget*>("run-" + runs.first().id) == nullptr; }));
    settle(bound->model);
    // The older run, now the only row left and so the next one to receive the focus.
    QWidget* next = widget->findChild<QWidget*>("run-" + runs.last().id);
    ASSERT_NE(next, nullptr);
    // The window's own focus, which the keyboard meets once the question has handed the window back.
    ASSERT_TRUE(waitUntil([&] { return widget->focusWidget() == next->findChild<QWidget*>("deleteRun"); }))
        << (widget->focusWidget() ? widget->focusWidget()->objectName().toStdString() : "nothing");
    // The same key pressed again may only open a question. It is cancelled, so one of the two runs
    // remains.
    QTest::keyClick(widget->focusWidget(), Qt::Key_Space);
    question = widget->findChild<QMessageBox*>("deleteRunConfirmation");
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>("cancel")->click();
    settle(bound->model);
    EXPECT_EQ(recentRunsNow(20).size(), 1);
}

// One file name in two folders: the findings' rows and buttons are told apart by the folder, shown and read.
TEST_F(PCScanWidgetTest, findingsOfOneFileNameInTwoFoldersAreNamedByTheirFolders)
{
    {
        const TestsOwnReads own;
        // Both folders are made before the files are placed in them.
        ASSERT_TRUE(QDir(tree.path()).mkpath("Downloads"));
        ASSERT_TRUE(QDir(tree.path()).mkpath("Desktop"));
    }
    place("Downloads/invoice.sh");
    place("Desktop/invoice.sh");
    place("other.sh");
    runQuick();
    // runQuick() adds a second of its own, so the two runs lie 21 seconds apart.
    now = now.addSecs(20);
    runQuick();
    auto widget = shown();
    settle(bound->model);
    QStringList names;
    for (QWidget* menu : widget->findChildren<QWidget*>("findingMenu"))
        names << QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name);
    // The order of the findings is not what is tested, so the names are sorted before they are
    // compared.
    names.sort();
    // other.sh lies directly in the scanned folder, so this is that folder as the view writes it.
    // The name other.sh occurs once and is expected without a folder.
    const QString folder = ProtectionRules::folderOf(tree.path() + "/other.sh", QDir::homePath());
    EXPECT_EQ(names.join("; ").toStdString(),
        QStringList({ "Actions for invoice.sh in " + folder + "/Desktop",
                        "Actions for invoice.sh in " + folder + "/Downloads", "Actions for other.sh" })
            .join("; ")
            .toStdString());
    EXPECT_EQ(test::repeatedNames(*widget).join(QStringLiteral("; ")).toStdString(), "");
    renderNow(*widget, "pc-scan-one-file-name-in-two-folders");
}

TEST_F(PCScanWidgetTest, previousScansScrollIntoViewInAShortWindow_noneCutOffAtTheFoot)
{
    // Ten runs fill the history's ten places, so runs.last() is the row at the very foot.
    for (int run = 0; run < 10; ++run) {
        place(QStringLiteral("f%1.sh").arg(run), run == 0 ? eicar() : QByteArray("echo clean"));
        runQuick();
    }
    const QList<ScanRun> runs = recentRunsNow(20);
    auto widget = shown();
    widget->resize(380, 320);
    settle(bound->model);
    auto* scroll = widget->findChild<QScrollArea*>("findings");
    ASSERT_NE(scroll, nullptr);
    for (const QString& name : { QStringLiteral("historyTitle"), QStringLiteral("run-") + runs.last().id }) {
        SCOPED_TRACE(name.toStdString());
        auto* shownPart = widget->findChild<QWidget*>(name);
        ASSERT_NE(shownPart, nullptr);
        ASSERT_TRUE(scroll->isAncestorOf(shownPart)) << "below the scrolling part, a short window cuts it off";
        scroll->ensureWidgetVisible(shownPart);
        settle(bound->model);
        // Measured against the widget as well as the viewport: a row can lie inside the scrolling
        // part and still be cut off if that part reaches beyond the window.
        const QRect inWidget(shownPart->mapTo(widget.get(), QPoint()), shownPart->size());
        EXPECT_TRUE(widget->rect().contains(inWidget));
        EXPECT_TRUE(scroll->viewport()->rect().contains(
            QRect(shownPart->mapTo(scroll->viewport(), QPoint()), shownPart->size())));
    }
    renderNow(*widget, "pc-scan-history-short");
}

TEST_F(PCScanWidgetTest, chosenCleanRunCountsItsOwnFilesAndLongRunsAnnounceTheRest)
{
    // Two more than the 50 findings the view lists, which leaves "2 more" to announce.
    for (int index = 0; index < 52; ++index)
        place(QStringLiteral("m%1.sh").arg(index));
    runQuick();
    const QString busyRun = recentRunsNow(1).first().id;
    {
        const TestsOwnReads own;
        // The folder is emptied and made again, so the second run sees only the two clean files
        // placed next.
        QDir(tree.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(tree.path()));
    }
    place("a.sh", "echo clean");
    place("b.sh", "echo clean");
    runQuick();
    const QString cleanRun = recentRunsNow(1).first().id;
    ASSERT_NE(cleanRun, busyRun);

    auto widget = shown();
    // With no run chosen, the view speaks of the latest one.
    EXPECT_TRUE(visibleTexts(*widget).contains("Nothing found in 2 files."));
    inRow(*widget, "run-" + busyRun, "chooseRun")->click();
    settle(bound->model);
    EXPECT_EQ(widget->findChildren<QWidget*>(QRegularExpression("^finding-")).size(), 50);
    EXPECT_EQ(child<QLabel>(*widget, "moreFindings")->text(), "2 more");
    child(*widget, "leaveRun")->click();
    settle(bound->model);

    // A run chosen after a later one completed still speaks of its own files.
    place("c.sh", "echo clean");
    // This run counts three files, a, b and c, so "2 files" below can only come from the chosen
    // run.
    runQuick();
    // The run was made without the widget, so it has to be told to read the history again.
    widget->refresh();
    settle(bound->model);
    inRow(*widget, "run-" + cleanRun, "chooseRun")->click();
    settle(bound->model);
    EXPECT_TRUE(visibleTexts(*widget).contains("Nothing found in 2 files."));
}

TEST_F(PCScanWidgetTest, withoutTheYaraLibraryScansCannotStartButTheWarningSaysWhy)
{
    // No library lies at this path, so the engine cannot load one, whatever is installed on the
    // computer.
    YaraEngine missing({ { QStringLiteral("/nonexistent/libyara.so.9") }, AppPaths::yaraRulesDirectory() });
    const std::unique_ptr<EndpointSecurity> local = engineOn(missing);
    // Made after the engine and before the widget. Locals are destroyed in reverse, so the widget
    // goes before the model and the model before the engine.
    BoundProtection localBound(*local, *scan, policy(), missing);
    PCScanWidget widget(localBound.model);
    widget.show();
    settle(localBound.model);
    EXPECT_FALSE(child(widget, "quickScan")->isEnabled());
    EXPECT_FALSE(child(widget, "fullScan")->isEnabled());
    auto* warning = child<QWidget>(widget, "yaraMissing");
    ASSERT_NE(warning, nullptr);
    // Only the beginning is compared; the reason that follows it is left open.
    EXPECT_TRUE(warning->toolTip().startsWith("Signature scanning is unavailable"));
}

// Whether the signature library loads, and the summary saying why not, are asked on the view-model's queue: the
// first ask loads libyara and the summary reads the settings. Scans wait for the answer.
TEST_F(PCScanWidgetTest, theSignatureLibraryIsAskedOffTheGuiThread)
{
    // Made once outside the loop, as is its engine. The loaded pass uses the fixture's own pair
    // instead.
    YaraEngine missing({ { QStringLiteral("/nonexistent/libyara.so.9") }, AppPaths::yaraRulesDirectory() });
    const std::unique_ptr<EndpointSecurity> local = engineOn(missing);
    for (YaraEngine* signatures : { &yara, &missing }) {
        const bool loads = signatures == &yara;
        SCOPED_TRACE(loads ? "loaded" : "missing");
        BoundProtection localBound(loads ? engine() : *local, *scan, policy(), *signatures);
        PCScanWidget widget(localBound.model);
        widget.show();
        // Before settle() the answer is still on its way, so both passes look alike: buttons off
        // and no warning. A warning here would be shown to people whose library loads.
        EXPECT_FALSE(child(widget, "quickScan")->isEnabled());
        EXPECT_EQ(child<QWidget>(widget, "yaraMissing"), nullptr);
        settle(localBound.model);
        // Once answered, the two passes part: the loaded library enables the button, the missing
        // one brings the warning.
        EXPECT_EQ(child(widget, "quickScan")->isEnabled(), loads);
        EXPECT_EQ(child<QWidget>(widget, "yaraMissing") != nullptr, !loads);
    }
}

} // namespace zarvo::test
