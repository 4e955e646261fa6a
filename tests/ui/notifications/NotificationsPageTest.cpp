/*
 * Drives the notifications page as a person would, against a real store and model. post() puts
 * notifications in the store and waits for the model, page() builds the page on first use, and
 * rows() reads what it shows from top to bottom. Showing the page marks everything read, so
 * whether a test posts before or after its first page() call decides what is still unread.
 * Deletions are checked twice, on the page and then in the store once its file work is done.
 */
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "Render.h"

#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsPage.h"
#include "ZarvoFoundation/Clock.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

class NotificationsPageTest : public ::testing::Test
{
protected:
    // Posts through the store, as the services do, and waits until the model has them.
    void post(const QList<std::pair<Severity, QString>>& notifications)
    {
        // Taken before anything is posted, so the wait below ends only when the model has grown by
        // exactly the number posted.
        const qsizetype expected = harness.model.notifications().notifications().size() + notifications.size();
        {
            const test::TestsOwnReads own;
            for (const auto& [severity, message] : notifications) {
                // A failed ASSERT leaves only post(); the calling test goes on with its next line.
                ASSERT_TRUE(NotificationStore::shared().notify(severity, message));
            }
        }
        ASSERT_TRUE(test::waitUntil([&] { return harness.model.notifications().notifications().size() == expected; }));
    }

    // Made and shown on the first call, then reused. The first call therefore has an effect of its
    // own: the page becomes visible and the notifications become read. Later calls only let
    // pending events run, which makes it fit for use inside waitUntil().
    NotificationsPage& page()
    {
        if (!m_page) {
            m_page = std::make_unique<NotificationsPage>(harness.model.notifications());
            m_page->resize(500, 480);
            m_page->show();
        }
        // Rows added to a shown list show on the next turn of the event loop.
        QCoreApplication::processEvents();
        // processEvents() does not carry out deleteLater() here, so widgets waiting to be deleted
        // would still be found by findChildren().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *m_page;
    }

    // The shown rows, top to bottom.
    QList<QWidget*> rows()
    {
        QList<QWidget*> visible;
        for (QWidget* row : page().findChildren<QWidget*>(QStringLiteral("notificationRow"))) {
            if (row->isVisibleTo(&page()))
                visible.append(row);
        }
        // findChildren() follows the order in which children were added to their parent, not their
        // place on screen, so the rows are sorted by their index in the layout. Each visible row
        // must therefore sit in its parent's layout.
        const auto place = [](QWidget* row) { return row->parentWidget()->layout()->indexOf(row); };
        std::ranges::sort(visible, {}, place);
        return visible;
    }

    // Goes through page(), so calling this first also shows the page and marks everything read.
    QPushButton* clearAll() { return page().findChild<QPushButton*>(QStringLiteral("clearAllButton")); }

    test::ModelHarness harness;

private:
    // Declared after the harness, so it is destroyed first and the page never outlives the model
    // it was given.
    std::unique_ptr<NotificationsPage> m_page;
};

} // namespace

// Nothing is posted, so the page is built on an empty model.
TEST_F(NotificationsPageTest, render_emptyStateAndNoClearAll)
{
    EXPECT_TRUE(page().showsEmptyState());
    EXPECT_FALSE(clearAll()->isEnabled());
    EXPECT_EQ(page().findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("Nothing to show"));
    test::render(page(), QStringLiteral("notifications-empty"));
}

TEST_F(NotificationsPageTest, render_rowsNewestFirstWithTheirTypeIcons)
{
    const QString longMessage = QStringLiteral("A long message that does not fit on one line of the row, so it "
                                               "wraps onto a second and a third line while the date stays under it.");
    // Posted oldest first and shown newest first: "Connected to acme." is posted first and ends up
    // at index 4, the long message is posted last and lies at index 0.
    post({ { Severity::success, "Connected to acme." }, { Severity::warning, "Certificate expires soon." },
        { Severity::error, "Connection failed." }, { Severity::info, "Information." },
        { Severity::info, longMessage } });
    ASSERT_FALSE(page().showsEmptyState());
    EXPECT_TRUE(clearAll()->isEnabled());
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 5);
    const QStringList expectedSymbols { "info.circle.fill", "info.circle.fill", "xmark.octagon.fill",
        "exclamationmark.triangle.fill", "checkmark.circle.fill" };
    for (int index = 0; index < shown.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(shown[index]->findChild<SymbolView*>(QStringLiteral("typeIcon"))->property("symbol").toString(),
            expectedSymbols[index]);
        EXPECT_EQ(shown[index]->findChild<QLabel*>(QStringLiteral("date"))->text(), QStringLiteral("just now"));
    }
    EXPECT_EQ(shown[4]->findChild<SymbolView*>(QStringLiteral("typeIcon"))->colour(), Theme::success());
    const QImage image = test::render(page(), QStringLiteral("notifications-list"));
    // The long message wraps: its row is taller than a one-line one.
    EXPECT_GT(shown[0]->height(), shown[1]->height() + 10);
    // geometry() is relative to the row's parent, while the image is of the whole page, so the
    // rectangle is moved by the parent's place on the page. Index 2 is the error row, and more
    // than five pixels near the danger colour show that its icon was painted.
    EXPECT_GT(test::countNear(image,
                  shown[2]->geometry().translated(shown[2]->parentWidget()->mapTo(&page(), QPoint())), Theme::danger()),
        5);
}

TEST_F(NotificationsPageTest, showingThePageMarksEverythingRead)
{
    post({ { Severity::info, "One." }, { Severity::info, "Two." } });
    ASSERT_EQ(harness.model.notifications().unreadNotifications(), 2);
    ASSERT_TRUE(harness.model.notifications().latestNotification().has_value());
    // Called for its effect only: the first call shows the page.
    page();
    EXPECT_EQ(harness.model.notifications().unreadNotifications(), 0);
    EXPECT_FALSE(harness.model.notifications().latestNotification().has_value());

    // Leaving and coming back does it again.
    page().hide();
    // The page is hidden now, so this one stays unread until show() is called again.
    post({ { Severity::info, "Three." } });
    EXPECT_EQ(harness.model.notifications().unreadNotifications(), 1);
    page().show();
    EXPECT_EQ(harness.model.notifications().unreadNotifications(), 0);
}

TEST_F(NotificationsPageTest, deletingARowRemovesItAndTheLatestNotification)
{
    // Posted before the page exists, so showing the page clears it as the latest notification. The
    // one posted while the page is open does become the latest, and deleting it must clear that
    // too.
    post({ { Severity::info, "Old." } });
    page();
    post({ { Severity::error, "New while open." } });
    ASSERT_EQ(rows().size(), 2);
    ASSERT_EQ(harness.model.notifications().latestNotification()->message, QStringLiteral("New while open."));
    // One key only asks: Cancel keeps the row, Delete removes it.
    const auto askToDelete = [&] {
        // rows() is called anew for each step, because a deletion or a refresh may have replaced
        // the row widgets.
        rows().first()->findChild<DismissButton*>(QStringLiteral("deleteButton"))->click();
        return rows().first()->findChild<QMessageBox*>(QStringLiteral("deleteConfirmation"));
    };
    askToDelete()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    // Lets the closed question finish, so the next lookup by name does not meet the old one.
    QCoreApplication::processEvents();
    ASSERT_EQ(rows().size(), 2);
    askToDelete()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    // The row goes only after the deletion has come back through the model, so its absence is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(rows().first()->findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Old."));
    EXPECT_FALSE(harness.model.notifications().latestNotification().has_value());
    // The store writes on its own; without this wait the count could be read before the deletion
    // has reached it.
    NotificationStore::shared().waitForFileWork();
    const test::TestsOwnReads own;
    EXPECT_EQ(NotificationStore::shared().all().size(), 1);
}

TEST_F(NotificationsPageTest, clearAllAsksFirst)
{
    post({ { Severity::info, "One." }, { Severity::success, "Two." } });
    // Cancel comes first because it must leave both notifications in place for the confirmed pass.
    // The other way round, the second pass would have nothing to clear.
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        clearAll()->click();
        auto* question = page().findChild<QMessageBox*>(QStringLiteral("clearAllConfirmation"));
        ASSERT_NE(question, nullptr);
        question->findChild<QPushButton*>(confirm ? "confirm" : "cancel")->click();
        // Removes a question that is waiting for deletion, so the second pass finds its own one
        // under the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page().showsEmptyState(), confirm);
        NotificationStore::shared().waitForFileWork();
        const test::TestsOwnReads own;
        EXPECT_EQ(NotificationStore::shared().all().size(), confirm ? 0 : 2);
    }
    EXPECT_FALSE(clearAll()->isEnabled());
}

// The back button, Escape and Alt+Left each ask once to go back.
TEST_F(NotificationsPageTest, backAsksToLeave)
{
    // QApplication::focusWidget() is null while no window of the application is active, and both
    // key presses below are sent to it.
    page().activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return page().isActiveWindow(); }));
    auto* back = page().findChild<QPushButton*>(QStringLiteral("backButton"));
    const std::vector<std::pair<const char*, std::function<void()>>> ways {
        { "button", [&] { back->click(); } },
        { "escape", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); } },
        { "alt+left", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier); } },
    };
    for (const auto& [name, goBack] : ways) {
        SCOPED_TRACE(name);
        // A new spy for each way starts at 0, so one that asks twice is not hidden by another that
        // never asks.
        QSignalSpy asked(&page(), &NotificationsPage::backRequested);
        // The keys go to the focused button and not to the page, so the page must react to them
        // while a child has the focus.
        back->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), back);
        goBack();
        EXPECT_EQ(asked.count(), 1);
    }
}

TEST_F(NotificationsPageTest, everyControlShowsWhereTheFocusIs)
{
    post(
        { { Severity::info, QStringLiteral("Connected to east") }, { Severity::warning, QStringLiteral("Low disk") } });
    // Each helper returns a list of offenders. Joining it and comparing it with an empty text
    // makes a failure print their names instead of a bare count.
    EXPECT_EQ(test::controlsWithoutFocusRing(page()).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(page()).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(page()).join(QStringLiteral("; ")).toStdString(), "");
    // Not "Settings", the name of the bottom bar's button.
    EXPECT_EQ(page().findChild<QWidget*>(QStringLiteral("backButton"))->accessibleName(), "Back to settings");
}

TEST_F(NotificationsPageTest, rowsAreBuiltAsTheListIsScrolled)
{
    QList<std::pair<Severity, QString>> many;
    // Three full batches, so the page has to build rows twice more after the first batch.
    for (int index = 0; index < 3 * NotificationsPage::rowBatch; ++index)
        many.append({ Severity::info, QStringLiteral("Notice %1").arg(index) });
    post(many);
    EXPECT_EQ(rows().size(), NotificationsPage::rowBatch);

    QScrollBar* bar = page().findChild<QScrollArea*>(QStringLiteral("notificationList"))->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] {
        // Done again at each check, because every batch added moves the maximum further down; a
        // single jump would stop at the end of the second batch.
        bar->setValue(bar->maximum());
        return rows().size() == many.size();
    }));
    // "Notice 0" was posted first, so it is the oldest and lies at the very bottom.
    EXPECT_EQ(rows().last()->findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Notice 0"));
}

// Nine notifications of one text, a scan's each minute: their delete buttons are told apart by the time. Deleting
// one with the keyboard leaves the focus on the next one's delete, which asks again, and the last one gone leaves
// it on the page, not along the window.
TEST_F(NotificationsPageTest, repeatedTextsAreNamedByTheirTime_andDeletingKeepsTheFocusInTheList)
{
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0), Qt::LocalTime);
    Clock::setForTesting([&now] { return now; });
    // A shared_ptr runs its deleter even for a null pointer, so the real clock returns on every
    // way out of the test, a failed ASSERT included. It is declared after `now`, so the clock lets
    // go of that variable before it disappears.
    const std::shared_ptr<void> realClock(nullptr, [](void*) { Clock::setForTesting({}); });
    for (int minute = 0; minute < 9; ++minute) {
        // Moved on before each post: the first is stamped 09:01:00 and the ninth 09:09:00, the
        // time expected in the newest row's name below.
        now = now.addSecs(60);
        post({ { Severity::info, QStringLiteral("Scan finished. 3 files checked, nothing found.") } });
    }
    EXPECT_EQ(test::repeatedNames(page()).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(rows().first()->findChild<QWidget*>(QStringLiteral("deleteButton"))->accessibleName(),
        QStringLiteral("Delete: Scan finished. 3 files checked, nothing found., 14 Dec 09:09:00"));

    page().activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return page().isActiveWindow(); }));
    // `left` is the number of rows before this deletion, so left - 1 must remain after it.
    for (int left = 9; left > 0; --left) {
        SCOPED_TRACE(left);
        QWidget* remove = rows().first()->findChild<QWidget*>(QStringLiteral("deleteButton"));
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Space);
        auto* question = page().findChild<QMessageBox*>(QStringLiteral("deleteConfirmation"));
        ASSERT_NE(question, nullptr);
        question->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        ASSERT_TRUE(test::waitUntil([&] { return rows().size() == left - 1; }));
        // The window's own focus, which the keyboard meets once the question has handed the window back.
        QWidget* focused = page().focusWidget();
        ASSERT_NE(focused, nullptr);
        if (left > 1) {
            // The top row was deleted, so the row that followed it is the first one now.
            EXPECT_EQ(focused, rows().first()->findChild<QWidget*>(QStringLiteral("deleteButton")));
        } else {
            // No row is left to take the focus. It has to stay somewhere inside the page, but not
            // on the back button, where another Space would leave the page.
            EXPECT_TRUE(page().isAncestorOf(focused));
            EXPECT_NE(focused, page().findChild<QWidget*>(QStringLiteral("backButton")));
        }
    }
}
