/*
 * Drives the widgets page through its buttons and methods and checks the outcome in three places:
 * the rows on the page, the windows held by the controller and the stored preferences. Every test
 * starts from a fixture with a fake model, a recording view factory and a window controller, and
 * makes its page on top of them. The page loads and writes its settings asynchronously, so tests
 * wait for loaded() before acting and drain the settings before reading a stored value. Rows can
 * be remade on a change, so buttons are looked up afresh by row id and object name.
 */
#include "GuiThreadReads.h"
#include "Render.h"
#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindow.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetsPage.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// The registry's answer is dereferenced unchecked, so the id must be one it knows.
WidgetDescriptor widget(const char* id)
{
    return *WidgetRegistry::descriptor(QString::fromLatin1(id));
}

class WidgetsPageTest : public ::testing::Test
{
protected:
    std::unique_ptr<WidgetsPage> makePage()
    {
        auto page = std::make_unique<WidgetsPage>(model, controller, views.factory);
        page->resize(500, 600);
        // EXPECT rather than ASSERT, because an ASSERT can only return from a void function. On a
        // timeout the test is marked failed and the page is still handed back.
        EXPECT_TRUE(test::waitUntil([&] { return page->loaded(); }));
        return page;
    }

    // What a run before this one left stored.
    static void storeActive(const QVariant& ids)
    {
        const test::TestsOwnReads ownWrite;
        Preferences::setValue(QStringLiteral("zarvo.widgets.active"), ids);
    }

    // What the page wrote, once its writes behind are done.
    QVariant stored(const char* key)
    {
        // Drained first, or the read could overtake a queued write and see the previous value.
        controller.settings().drain();
        const test::TestsOwnReads ownReads;
        return Preferences::value(QString::fromLatin1(key));
    }

    // A set, so the tests don't depend on the order of the stored list; a repeated id would also
    // go unnoticed. With nothing stored the variant is invalid, toList() gives an empty list and
    // the result is empty.
    QSet<QString> storedActive()
    {
        QSet<QString> ids;
        for (const QVariant& id : stored("zarvo.widgets.active").toList())
            ids.insert(id.toString());
        return ids;
    }

    // The widget's window once its saved frame is read.
    WidgetWindow* openedWindow(const char* id)
    {
        EXPECT_TRUE(test::waitUntil([&] { return controller.window(QString::fromLatin1(id)) != nullptr; }));
        return controller.window(QString::fromLatin1(id));
    }

    // Delivers queued events first, so a rebuild that was only posted is in place before the row
    // is searched. Null means that the row or a button of that name is absent, which the tests
    // also use to prove absence.
    QToolButton* button(WidgetsPage& page, const char* id, const char* name)
    {
        QCoreApplication::sendPostedEvents();
        QWidget* row = page.shownRow(QString::fromLatin1(id));
        return row != nullptr ? row->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr;
    }

    // Declaration order matters: the controller is built from views.factory, so views must come
    // before it. A page local to a test body is destroyed before these members, which it was given
    // at construction.
    test::FakePageModel model;
    test::RecordingFactory views;
    WidgetWindowController controller { views.factory };
};

} // namespace

TEST_F(WidgetsPageTest, switchingARowOnOpensItsWindowAndWritesTheList)
{
    auto page = makePage();
    QToolButton* on = button(*page, "password-vault", "toggleButton");
    ASSERT_NE(on, nullptr);
    on->click();

    EXPECT_EQ(storedActive(), QSet<QString> { "password-vault" });
    WidgetWindow* window = openedWindow("password-vault");
    ASSERT_EQ(controller.windows().size(), 1u);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Password vault");
    EXPECT_EQ(window->size(), QSize(500, 300));
    EXPECT_NE(button(*page, "password-vault", "openButton"), nullptr);
}

TEST_F(WidgetsPageTest, openTwiceKeepsOneWindowAndBringsBackAClosedOne)
{
    auto page = makePage();
    page->toggle(widget("secure-notes"));
    WidgetWindow* window = openedWindow("secure-notes");
    ASSERT_NE(window, nullptr);
    // The same pointer is compared and used again after this, so closing has to hide the window
    // rather than destroy it.
    window->close();

    button(*page, "secure-notes", "openButton")->click();
    button(*page, "secure-notes", "openButton")->click();
    EXPECT_EQ(controller.windows().size(), 1u);
    EXPECT_EQ(controller.window("secure-notes"), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(views.made, QStringList { "secure-notes" });
}

TEST_F(WidgetsPageTest, switchingOffReleasesTheWindowAndRemovesTheId)
{
    auto page = makePage();
    page->toggle(widget("password-vault"));
    page->toggle(widget("pc-scan"));
    QPointer<WidgetWindow> vault = openedWindow("password-vault");
    ASSERT_FALSE(vault.isNull());

    button(*page, "password-vault", "toggleButton")->click();
    // QPointer becomes null when its object is destroyed. Nothing processes events between the
    // click and this check, so the window has to go within the click itself, not through a later
    // deferred delete.
    EXPECT_TRUE(vault.isNull());
    EXPECT_EQ(controller.window("password-vault"), nullptr);
    EXPECT_EQ(storedActive(), QSet<QString> { "pc-scan" });
    EXPECT_EQ(button(*page, "password-vault", "openButton"), nullptr);
}

TEST_F(WidgetsPageTest, theStoredListIsReadAtCreationAndUnknownIdsAreCarriedAlong)
{
    storeActive(QStringList { "pc-scan", "retired-widget", "remote-desktop" });
    auto page = makePage();

    // remote-desktop is known to the registry but has no row on this page; its id is kept in place
    // just as retired-widget's is.
    EXPECT_EQ(page->active(), QStringList({ "pc-scan", "retired-widget", "remote-desktop" }));
    EXPECT_EQ(page->rowIds(), QStringList({ "password-vault", "secure-notes", "protection-rules", "pc-scan" }));
    // On after a restart, but no window until asked for.
    EXPECT_NE(button(*page, "pc-scan", "openButton"), nullptr);
    EXPECT_TRUE(controller.windows().empty());

    page->toggle(widget("secure-notes"));
    EXPECT_EQ(storedActive(), QSet<QString>({ "pc-scan", "retired-widget", "remote-desktop", "secure-notes" }));
}

TEST_F(WidgetsPageTest, aMalformedStoredListReadsAsEmpty)
{
    // A bare string holding a valid id: QVariant's toStringList() would turn it into a list of one
    // and switch pc-scan on, so the page must not read the value that way.
    storeActive(QStringLiteral("pc-scan"));
    auto page = makePage();
    EXPECT_TRUE(page->active().isEmpty());
    EXPECT_EQ(button(*page, "pc-scan", "openButton"), nullptr);
}

TEST_F(WidgetsPageTest, clearDataClearsThenAnnouncesOnce)
{
    auto page = makePage();
    QStringList announced;
    QStringList clearedWhenAnnounced;
    // Copying views.cleared at the moment of the event is what proves the order: had the
    // announcement come first, the copy would be empty. The subscription is declared after the
    // lists its handler writes to, so it is destroyed before them.
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* changed = std::get_if<AppEvents::widgetEntriesChanged>(&event)) {
            announced << changed->widgetID;
            clearedWhenAnnounced = views.cleared;
        }
    });

    QToolButton* more = button(*page, "secure-notes", "moreButton");
    ASSERT_NE(more, nullptr);
    QAction* clear = more->menu()->findChild<QAction*>("clearDataAction");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear data");
    // It asks first: Cancel keeps everything.
    for (const char* answer : { "cancel", "confirm" }) {
        SCOPED_TRACE(answer);
        // trigger() has to return while the question is still open, since the next lines find the
        // box and press its button; a box run with exec() would block here.
        clear->trigger();
        auto* question = page->findChild<QMessageBox*>("clearDataConfirmation");
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().contains("Secure notes"));
        question->findChild<QPushButton*>(answer)->click();
        // Destroys an answered box that was released with deleteLater(), so the second pass finds
        // its own question and not the one already cancelled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QString(answer) == "cancel") {
            EXPECT_TRUE(views.cleared.isEmpty());
        }
    }

    EXPECT_EQ(views.cleared, QStringList { "secure-notes" });
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty(); }));
    // The wait ends at the first announcement; one more round of events gives a duplicate the
    // chance to arrive and fail the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, QStringList { "secure-notes" });
    EXPECT_EQ(clearedWhenAnnounced, QStringList { "secure-notes" });
    EXPECT_EQ(button(*page, "protection-rules", "moreButton"), nullptr);
}

TEST_F(WidgetsPageTest, theAssistantRowAppearsWithEitherFlagAndStays)
{
    auto page = makePage();
    const QStringList four { "password-vault", "secure-notes", "protection-rules", "pc-scan" };
    EXPECT_EQ(page->rowIds(), four);

    // The connection state stays the same in all three calls, so only the flags move the row:
    // true/true adds ossia, false/true keeps it and false/false takes it away.
    model.set(ConnectionState::disconnected, true, true);
    EXPECT_EQ(page->rowIds(), four + QStringList { "ossia" });
    model.set(ConnectionState::disconnected, false, true);
    EXPECT_EQ(page->rowIds(), four + QStringList { "ossia" });
    model.set(ConnectionState::disconnected, false, false);
    EXPECT_EQ(page->rowIds(), four);
}

TEST_F(WidgetsPageTest, alwaysVisibleIsWrittenOnChangeOnly)
{
    {
        auto page = makePage();
        auto* toggle = page->findChild<QCheckBox*>("alwaysVisibleSwitch");
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isChecked());
        // The switch shows on although nothing is stored, so loading must use a default without
        // writing it back.
        EXPECT_FALSE(stored("zarvo.widgets.alwaysVisible").isValid());

        toggle->click();
        EXPECT_EQ(stored("zarvo.widgets.alwaysVisible"), QVariant(false));
        toggle->click();
        EXPECT_EQ(stored("zarvo.widgets.alwaysVisible"), QVariant(true));
        // Leaves false behind, the opposite of the default; with true stored, the reopened page
        // could not show that it had read the value.
        toggle->click();
    }
    auto reopened = makePage();
    EXPECT_FALSE(reopened->alwaysVisible());
    EXPECT_FALSE(reopened->findChild<QCheckBox*>("alwaysVisibleSwitch")->isChecked());
}

TEST_F(WidgetsPageTest, everyControlShowsWhereTheFocusIs)
{
    auto page = makePage();
    EXPECT_EQ(test::controlsWithoutFocusRing(*page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(*page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(*page).join(QStringLiteral("; ")).toStdString(), "");
}

// Between a top bar and a navigation that were there first, as in the shell: the cards, made once the settings are
// read and again on each change, come in Tab order after the switch above them and before the navigation. A card
// remade under the keyboard gives it back to its own control.
TEST_F(WidgetsPageTest, cardsStayBetweenTheBarsInTabOrderAfterEveryRebuild_andKeepTheFocus)
{
    QWidget shell;
    auto* column = new QVBoxLayout(&shell);
    column->addWidget(new QPushButton(QStringLiteral("Top bar")));
    auto* navigation = new QPushButton(QStringLiteral("Navigation"));
    column->addWidget(navigation);
    shell.resize(500, 760);
    shell.show();
    // insertWidget below makes shell the page's parent and owner, so there is no delete. Added
    // after the navigation button, the page first joins the Tab chain behind it.
    auto* page = new WidgetsPage(model, controller, views.factory);
    column->insertWidget(1, page, 1);
    // As the shell orders its stops once a page is in.
    ViewParts::tabInLayoutOrder(&shell);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }));
    EXPECT_EQ(test::tabStepsAgainstTheScreen(shell).join(QStringLiteral("; ")).toStdString(), "");

    model.set(ConnectionState::connected, true, false);
    ASSERT_EQ(page->rowIds().last(), "ossia");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(shell).join(QStringLiteral("; ")).toStdString(), "");

    shell.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return shell.isActiveWindow(); }));
    QToolButton* add = button(*page, "secure-notes", "toggleButton");
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Space);
    EXPECT_EQ(storedActive(), QSet<QString> { "secure-notes" });
    // Looked up again, since the key press remade the card and add no longer stands for the button
    // on screen.
    QToolButton* remove = button(*page, "secure-notes", "toggleButton");
    EXPECT_EQ(shell.focusWidget(), remove);
    EXPECT_EQ(remove->accessibleName(), "Remove Secure notes");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(shell).join(QStringLiteral("; ")).toStdString(), "");
}

TEST_F(WidgetsPageTest, rendersFourAndFiveRows)
{
    storeActive(QStringList { "password-vault" });
    auto page = makePage();
    const QImage four = test::render(*page, "widgets_page_four_rows");
    EXPECT_EQ(page->rowIds().size(), 4);
    EXPECT_TRUE(button(*page, "password-vault", "extensionButton")->isEnabled());
    EXPECT_EQ(button(*page, "password-vault", "extensionButton")->text(), "Get the extension");
    // Row icons in the accent colour down the left edge.
    EXPECT_GT(test::countNear(four, QRect(20, 60, 40, 540), Theme::accent()), 100);

    model.set(ConnectionState::connected, true, false);
    page->resize(500, 700);
    test::render(*page, "widgets_page_five_rows");
    EXPECT_EQ(page->rowIds().last(), "ossia");
}

TEST_F(WidgetsPageTest, aBlockedRowIsDimmedBadgedAndCannotBeSwitched)
{
    // Stored as on so that the row has an open button in both cases; the checks below dereference
    // it.
    storeActive(QStringList { "remote-desktop" });
    auto page = makePage();
    const struct
    {
        ConnectionState state;
        bool blocked;
    } cases[] = { { ConnectionState::connecting, true }, { ConnectionState::connected, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.state).toStdString());
        model.set(c.state, false, false);
        // In a parent, as on the page: effects apply to child widgets only.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // Asked for after model.set, so the row reflects the state of this case. The layout gives
        // it to holder, which destroys it at the end of the pass.
        QWidget* row = page->row(widget("remote-desktop"));
        layout->addWidget(row);
        holder.resize(468, 64);
        const QImage image = test::render(holder, c.blocked ? "widgets_row_blocked" : "widgets_row_connected");
        EXPECT_EQ(row->findChild<QLabel*>("vpnRequiredBadge") != nullptr, c.blocked);
        EXPECT_EQ(row->findChild<QToolButton*>("toggleButton")->isEnabled(), !c.blocked);
        EXPECT_EQ(row->findChild<QToolButton*>("openButton")->isEnabled(), !c.blocked);
        auto* dimmed = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
        EXPECT_EQ(dimmed != nullptr, c.blocked);
        if (dimmed) {
            EXPECT_DOUBLE_EQ(dimmed->opacity(), 0.6);
        }
        // The icon: accent while usable, the tertiary text colour while blocked.
        EXPECT_EQ(test::countNear(image, QRect(11, 0, 26, 64), Theme::accent(), 60, 30) > 10, !c.blocked);
    }
    // Every listed row stays usable without the VPN.
    model.set(ConnectionState::disconnected, false, false);
    const QWidget* vault = page->shownRow("password-vault");
    EXPECT_EQ(vault->findChild<QLabel*>("vpnRequiredBadge"), nullptr);
    EXPECT_TRUE(button(*page, "password-vault", "toggleButton")->isEnabled());
}
