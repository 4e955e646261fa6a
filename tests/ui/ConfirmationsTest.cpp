// Every question the client asks before removing or ending something, reached in its real view as a person
// reaches it: Cancel has the focus and is the default and escape button, Return and Escape leave the thing in
// place, and only the acting answers act. The table names each question; a look at the sources keeps it in step
// with the questions they ask, wherever they ask them.

#include "CardServiceFakes.h"
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "OssiaFakes.h"
#include "ProtectionViewsSupport.h"
#include "SettingsFakes.h"
#include "ShownVaultWidget.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/UninstallControl.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaSidePanel.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidgetView.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsPage.h"
#include "ZarvoClient/UI/Features/Protection/PCScanWidget.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRulesWidget.h"
#include "ZarvoClient/UI/Features/Settings/About/AboutCard.h"
#include "ZarvoClient/UI/Features/Settings/ConnectionCard.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetsPage.h"
#include "ZarvoFoundation/Clock.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace zarvo::test {
namespace {

// A view shown in a window of its own, how a person reaches its question, and whether what the question is about
// is still in place once the view's work so far is done.
struct Asking
{
    // Owns the view along with everything it refers to, so the raw pointers in the other members
    // hold only while this lives. The void pointer still runs the right destructor, as a
    // shared_ptr remembers the deleter of the type it was made from.
    std::shared_ptr<void> keeps; // the view and what it runs on
    QWidget* view = nullptr;
    // Called again for each answer tried on one view, so it must work from the state the last
    // declined question left behind, not just from a fresh view.
    std::function<void()> reach;
    // Where the view works through a model, this settles the model first, so a removal still under
    // way is not read as a thing left in place.
    std::function<bool()> inPlace;
};

// Focuses the control and presses Space on it, as the keyboard does; it must be on screen and enabled.
void press(QWidget* control)
{
    // A failed ASSERT returns from this helper alone. The caller goes on, and the missing question
    // is then reported by reachQuestion as well.
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // A button answers Space only through its key handling, so this also shows that the control
    // can be worked without a mouse.
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Space);
}

// A menu's entry, chosen: the menu is the control's own.
void choose(QToolButton* control, const char* entry)
{
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    ASSERT_NE(control->menu(), nullptr);
    // The entry is found by its object name and not its text, so wording and translation do not
    // matter here.
    QAction* action = control->menu()->findChild<QAction*>(QString::fromLatin1(entry));
    ASSERT_NE(action, nullptr);
    // Triggering a disabled action does nothing. Checked here, that shows as a disabled entry and
    // not as a question that never came.
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
}

// The first child of that object name that is not hidden inside root, or null. Several rows may
// carry the same name, and a hidden one must not be pressed. Visibility is judged relative to
// root, so it also works inside a part of the view such as the side panel.
template <typename T = QWidget> T* named(const QWidget& root, const char* name)
{
    // Delivers what is already queued, such as layout requests, so that children are looked for in
    // their present state.
    QCoreApplication::sendPostedEvents();
    for (T* child : root.findChildren<T*>(QString::fromLatin1(name))) {
        if (child->isVisibleTo(&root))
            return child;
    }
    return nullptr;
}

// Holds what the protection views need beyond the base fixture: a scan over a temporary folder and
// a clock the test moves by hand. The helpers are public because the free functions that open the
// views, and the lambdas in the table, call them from outside the class.
class ConfirmationsTest : public ProtectionViewsTest
{
public:
    // Two finished quick scans, and no others, in the history.
    void scanTwice()
    {
        // The history is emptied first because the table opens a view again for the acting answer,
        // and runs left from the view before would make the count something other than two.
        const TestsOwnReads own;
        scan->clearRuns();
        ASSERT_TRUE(writeFile(tree->path() + QStringLiteral("/one.sh"), eicar()));
        for (int run = 0; run < 2; ++run) {
            // Each run gets its own minute: from 09:30 the first pair falls at 09:31 and 09:32,
            // and the next call goes on with 09:33 and 09:34.
            now = now.addSecs(60);
            ASSERT_TRUE(scan->start(QStringLiteral("quick")).has_value());
            // The run is waited for before the next start, so both are finished and neither meets
            // the other.
            scan->waitForRuns();
        }
    }

    // Asks for up to 20 runs although two are expected, so that a surplus run would show in the
    // count instead of being cut off.
    qsizetype runsNow()
    {
        const TestsOwnReads own;
        return scan->recentRuns(20).size();
    }

    // One detection in the history, and what the history holds now.
    void detectOnce() { recordFinding(QStringLiteral("flagged")); }
    // Reads the engine's own history and not what a view shows, so the answer does not depend on
    // the view having refreshed.
    qsizetype detectionsNow()
    {
        const TestsOwnReads own;
        return engine().history(0, 50, {}).size();
    }

    // A new binding for each view, over the engine and scan the fixture keeps. What one view did
    // to the history is therefore still there for the next.
    std::unique_ptr<BoundProtection> bind()
    {
        return std::make_unique<BoundProtection>(engine(), *scan, policy(), yara);
    }

protected:
    // The base comes first, as engine() is used right after it. A failed ASSERT leaves the rest
    // undone, which is why TearDown allows for a scan that was never made.
    void SetUp() override
    {
        ProtectionViewsTest::SetUp();
        const TestsOwnReads own;
        tree.emplace();
        ASSERT_TRUE(tree->isValid());
        ASSERT_TRUE(engine().setEnabled("test-markers", true));
        // The function captures the fixture and reads now at every call, so scanTwice moves the
        // clock just by changing the member. TearDown has to take it out again, or the clock would
        // go on reading a fixture that is gone.
        Clock::setForTesting([this] { return now; });
        // Both lists of roots name the temporary folder alone, so a scan reads the file the test
        // put there and not the machine's own folders.
        scan = std::make_unique<PCScan>(engine(), PCScan::Roots { { tree->path() }, { tree->path() } });
        scan->clearRuns();
    }

    // Takes things down against the order they were made: running scans end first, then the scan
    // goes, then the folder it reads, then the clock's function, and the base last.
    void TearDown() override
    {
        const TestsOwnReads own;
        // Null when SetUp stopped before the scan was made.
        if (scan)
            scan->waitForRuns();
        scan.reset();
        tree.reset();
        Clock::setForTesting({});
        ProtectionViewsTest::TearDown();
    }

    // Optional so that SetUp can make the folder and TearDown can remove it at a set point, after
    // the scan that reads it.
    std::optional<QTemporaryDir> tree;
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-14T09:30:00Z"), Qt::ISODate);
    std::unique_ptr<PCScan> scan;
};

// One card with two questions: uninstalling asks through the uninstall control, the update through
// the install button. The flag picks which of them is reached and what counts as still in place.
Asking aboutCard(bool uninstalling)
{
    // The card is declared last and so destroyed first, while the page state, files, clock and
    // updates it was given still exist. The other Shown structs here keep the same order.
    struct Shown
    {
        TestClock clock;
        SettingsFiles files;
        SettingsPageState page { files, clock };
        FakeUpdates updates;
        QList<UninstallScope> tornDown;
        std::unique_ptr<AboutCard> card;
    };
    auto shown = std::make_shared<Shown>();
    UpdateManifest offered;
    offered.version = QStringLiteral("4.2.0");
    offered.downloadURL = QStringLiteral("https://updates.example/zarvo-4.2.0.deb");
    // The offer is set before the card is made, so the card has an update to install from the
    // start.
    shown->updates.set(UpdateStatus::available(offered.version, false), offered);
    // The uninstall callback takes the raw pointer, because the card that holds it belongs to
    // Shown: a shared pointer would be a cycle and nothing would be freed. It records the scope
    // and leaves its second argument uncalled, so no answer reports the removal as done.
    shown->card = std::make_unique<AboutCard>(shown->page,
        AboutCardServices {
            .updates = shown->updates,
            .postQuantumAvailable = [] { return true; },
            .postQuantumDiagnostics = [] { return QString(); },
            .tunnelEngine = [] { return OpenVPNCapability::Report {}; },
            .signatureScanning = [] { return std::optional(true); },
            .revealDataFolder = [](auto done) { done(true); },
            .uninstall = { [raw = shown.get()](UninstallScope scope, auto) { raw->tornDown.append(scope); },
                [](UninstallScope) -> std::expected<void, UninstallTrashError> { return {}; } },
        });
    shown->card->resize(500, 900);
    AboutCard* card = shown->card.get();
    Shown* raw = shown.get();
    if (uninstalling) {
        return { shown, card, [card] { press(named(*card, "uninstallButton")); },
            [raw, card] { return raw->tornDown.isEmpty() && !card->findChild<UninstallControl*>()->isRemoving(); } };
    }
    return { shown, card, [card] { press(named(*card, "installUpdate")); },
        [raw] { return raw->updates.installed.isEmpty(); } };
}

Asking notificationsPage(bool clearingAll)
{
    struct Shown
    {
        ModelHarness harness;
        std::unique_ptr<NotificationsPage> page;
    };
    auto shown = std::make_shared<Shown>();
    {
        // The store is shared by the whole process. Its pending file work is waited for and its
        // old entries are cleared, so that exactly the two made here are left.
        const TestsOwnReads own;
        NotificationStore::shared().waitForFileWork();
        NotificationStore::shared().clear();
        EXPECT_TRUE(NotificationStore::shared().notify(Severity::info, QStringLiteral("Old.")));
        EXPECT_TRUE(NotificationStore::shared().notify(Severity::warning, QStringLiteral("New.")));
    }
    NotificationsViewModel& notifications = shown->harness.model.notifications();
    // The view model learns of the store's entries with a delay. The page is built once it holds
    // both, so its rows and buttons exist when the question is reached.
    EXPECT_TRUE(waitUntil([&] { return notifications.notifications().size() == 2; }));
    shown->page = std::make_unique<NotificationsPage>(notifications);
    shown->page->resize(500, 480);
    NotificationsPage* page = shown->page.get();
    // One test fits both questions: deleting one leaves 1 and clearing all leaves 0, and neither
    // is 2.
    const auto inPlace = [&notifications] { return notifications.notifications().size() == 2; };
    if (clearingAll)
        return { shown, page, [page] { press(named(*page, "clearAllButton")); }, inPlace };
    // Each row may have such a button and the first one shown is pressed. Which entry it belongs
    // to does not matter, as only the number is compared.
    return { shown, page, [page] { press(named(*page, "deleteButton")); }, inPlace };
}

Asking widgetsPage()
{
    struct Shown
    {
        FakePageModel model;
        RecordingFactory views;
        WidgetWindowController controller { views.factory };
        std::unique_ptr<WidgetsPage> page;
    };
    auto shown = std::make_shared<Shown>();
    shown->page = std::make_unique<WidgetsPage>(shown->model, shown->controller, shown->views.factory);
    shown->page->resize(500, 600);
    // The rows come from what the page loads, so the row asked for below is there only after this.
    EXPECT_TRUE(waitUntil([&] { return shown->page->loaded(); }));
    WidgetsPage* page = shown->page.get();
    Shown* raw = shown.get();
    return { shown, page,
        [page] {
            QCoreApplication::sendPostedEvents();
            // Looked up at each call and not kept, so a row the page has rebuilt since the last
            // answer is not reached through an old pointer.
            QWidget* row = page->shownRow(QStringLiteral("secure-notes"));
            ASSERT_NE(row, nullptr);
            choose(row->findChild<QToolButton*>(QStringLiteral("moreButton")), "clearDataAction");
        },
        [raw] { return raw->views.cleared.isEmpty(); } };
}

Asking connectionCard()
{
    // The optional lets the harness be constructed inside the guarded block below while its
    // storage outlives that block.
    auto shown = std::make_shared<std::optional<SettingsHarness>>();
    {
        const TestsOwnReads own;
        shown->emplace();
    }
    SettingsHarness& harness = **shown;
    SettingsPage* page = &harness.page();
    return { shown, page,
        [page] {
            auto* card = page->findChild<ConnectionCard*>();
            ASSERT_NE(card, nullptr);
            // The card opens once; a second press on its header would fold it again.
            if (!card->findChild<ExpandableCard*>()->isExpanded())
                press(card->findChild<QWidget*>(QStringLiteral("cardHeader")));
            // The button comes into view once the card has unfolded, so it is waited for and then
            // looked up again for the press.
            ASSERT_TRUE(waitUntil([&] { return named(*page, "removeVPNConfiguration") != nullptr; }));
            press(named(*page, "removeVPNConfiguration"));
        },
        [&harness] {
            // Three places are watched, since removal could show in any of them: a disconnect
            // asked of the services, a call to the tunnel, or the model already disconnecting.
            return harness.harness.services.calls().disconnects == 0 && harness.tunnel.calls.isEmpty()
                && !harness.harness.model.connection().isDisconnecting();
        } };
}

Asking accountGate()
{
    struct Shown
    {
        ModelHarness harness;
        std::unique_ptr<AccountGateView> gate;
    };
    auto shown = std::make_shared<Shown>();
    const AccountRecord ann { "ann@acme.example", "acme", "device-1", "wss://acme/ws/device-1", true, {}, {} };
    const AccountRecord bob { "bob@beta.example", "beta", "device-2", "wss://beta/ws/device-2", false, {}, {} };
    shown->harness.services.edit([&](FakeAppServices::Script& script) {
        script.payload.accounts = { ann, bob };
        script.payload.activeAccount = ann;
        script.payload.isLibOQSAvailable = true;
    });
    // Loaded before the gate is built, so the gate starts with both accounts.
    shown->harness.loadStartupPayload();
    shown->gate = std::make_unique<AccountGateView>(shown->harness.model.accounts(), AccountGateView::Parts {});
    shown->gate->resize(500, 600);
    AccountGateView* gate = shown->gate.get();
    Shown* raw = shown.get();
    return { shown, gate,
        [gate] {
            // Widgets given to deleteLater stay children until this event is delivered, and plain
            // sendPostedEvents can leave it waiting. Without it, rows already replaced could be
            // counted and the size below would not be 2.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<AccountRow*> rows = gate->findChildren<AccountRow*>();
            ASSERT_EQ(rows.size(), 2);
            choose(rows.at(1)->menuButton(), "removeAccount");
        },
        [raw] { return raw->harness.services.calls().removed.isEmpty(); } };
}

// Opens the scan widget on the history the caller has prepared. The control name is kept as a bare
// pointer, which holds because the table passes string literals.
Asking pcScan(ConfirmationsTest& test, const char* control, std::function<bool()> inPlace)
{
    struct Shown
    {
        std::unique_ptr<BoundProtection> bound;
        std::unique_ptr<PCScanWidget> widget;
    };
    auto shown = std::make_shared<Shown>();
    shown->bound = test.bind();
    shown->widget = std::make_unique<PCScanWidget>(shown->bound->model);
    shown->widget->resize(380, 560);
    ProtectionViewModel* model = &shown->bound->model;
    PCScanWidget* widget = shown->widget.get();
    return { shown, widget,
        [model, widget, control] {
            // Lets the model finish its reading first, so the rows and their buttons exist before
            // one is looked for.
            settle(*model);
            press(named(*widget, control));
        },
        [model, inPlace = std::move(inPlace)] {
            settle(*model);
            return inPlace();
        } };
}

Asking protectionRules(ConfirmationsTest& test)
{
    struct Shown
    {
        std::unique_ptr<BoundProtection> bound;
        std::unique_ptr<ProtectionRulesWidget> widget;
    };
    // Recorded before the view model is bound, so the detection is already part of the history the
    // view reads.
    test.detectOnce();
    auto shown = std::make_shared<Shown>();
    shown->bound = test.bind();
    shown->widget = std::make_unique<ProtectionRulesWidget>(shown->bound->model);
    shown->widget->resize(420, 900);
    ProtectionViewModel* model = &shown->bound->model;
    ProtectionRulesWidget* widget = shown->widget.get();
    return { shown, widget,
        [model, widget] {
            settle(*model);
            press(named(*widget, "clearDetections"));
        },
        [model, &test] {
            settle(*model);
            return test.detectionsNow() == 1;
        } };
}

Asking assistantPanel(const char* control)
{
    struct Shown
    {
        FakeAssistant fake;
        std::unique_ptr<OssiaWidget> widget;
        std::unique_ptr<OssiaWidgetView> view;
    };
    auto shown = std::make_shared<Shown>();
    shown->fake.policy = offeringPolicy();
    shown->fake.preferences = OssiaPreferences { {}, {}, OssiaDisclosure::key(QStringLiteral("conn-1")) };
    // Two conversations with messages, so that deleting one (1 left) and deleting all (0 left)
    // both differ from the 2 that count as in place.
    shown->fake.stored = {
        { QStringLiteral("cA"),
            { { QStringLiteral("user"), QStringLiteral("First question") },
                { QStringLiteral("assistant"), QStringLiteral("A.") } } },
        { QStringLiteral("cB"),
            { { QStringLiteral("user"), QStringLiteral("Second question") },
                { QStringLiteral("assistant"), QStringLiteral("B.") } } },
    };
    shown->widget = std::make_unique<OssiaWidget>(shown->fake.services(), true);
    shown->widget->setOssiaEnabled(true);
    shown->view = std::make_unique<OssiaWidgetView>(*shown->widget);
    shown->view->resize(500, 600);
    // Shown, the widget reads what it keeps.
    shown->view->show();
    EXPECT_TRUE(waitUntil([&] { return shown->widget->loaded(); }));
    OssiaWidgetView* view = shown->view.get();
    OssiaWidget* widget = shown->widget.get();
    return { shown, view,
        [view, control] {
            OssiaSidePanel* panel = view->panel();
            // After a declined question the panel may still be open, so the menu button is pressed
            // only while the panel is hidden.
            if (!panel->isVisibleTo(view))
                press(named(*view, "menuButton"));
            // Being visible is not enough, as the panel may still be moving. It has arrived when
            // its left edge is its own width away from the view's right edge, and only then is the
            // control pressed.
            ASSERT_TRUE(waitUntil(
                [&] { return panel->isVisibleTo(view) && panel->x() == view->width() - OssiaSidePanel::width; }));
            press(named(*panel, control));
        },
        [widget] {
            // Conversations without messages are left out, so an empty one the widget may hold
            // does not disturb the count.
            return std::ranges::count_if(widget->conversations(), [](const OssiaConversation& kept) {
                return !kept.messages.isEmpty();
            }) == 2;
        } };
}

Asking vaultWidget()
{
    // Stored before the widget is made, so the widget finds the entry when it reads its vault.
    EXPECT_TRUE(storeEntries(passwords, { sealedEntry("A", "Mail", "s3cret", 1) }));
    auto shown = std::make_shared<ShownWidget>(passwords, VaultWidget::Kind::password);
    ShownWidget* raw = shown.get();
    return { shown, &shown->widget, [raw] { press(named(raw->widget, "deleteButton")); },
        [raw] {
            raw->settle();
            // Both the store and the list on screen must still hold the entry; one changed without
            // the other counts as no longer in place.
            return storedEntries(passwords).size() == 1 && raw->widget.entries().size() == 1;
        } };
}

// One question as the table names it. The names of the box and its buttons are object names, so
// the rows must change together with the views that set them.
struct Place
{
    const char* name;
    // Where it asks, below Sources/ZarvoClient/UI.
    const char* source;
    const char* question;
    const char* cancel;
    // All answers but the way out. The box must have exactly one button more than this list: two
    // acting answers for the uninstall mean three buttons.
    QStringList acting;
    // Builds a new view at every call, with its subject in place again, since an acting answer
    // uses up what the view before it had.
    std::function<Asking(ConfirmationsTest&)> open;
};

// Thirteen questions with fourteen acting answers, as the uninstall has two. Each row is opened
// once for the declining answers and once for each acting one, which makes 27 views in all.
const Place places[] = {
    { "uninstall in the About card", "Components/UninstallControl.cpp", "uninstallConfirmation", "cancel",
        { "removeEverything", "removeKeepingAccounts" }, [](ConfirmationsTest&) { return aboutCard(true); } },
    { "update in the About card", "Features/Settings/About/AboutCard.cpp", "updateConfirmation", "notNow",
        { "downloadAndUpdate" }, [](ConfirmationsTest&) { return aboutCard(false); } },
    { "delete a notification", "Features/Notifications/NotificationsPage.cpp", "deleteConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return notificationsPage(false); } },
    { "clear all notifications", "Features/Notifications/NotificationsPage.cpp", "clearAllConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return notificationsPage(true); } },
    { "clear a widget's data", "Features/Widgets/WidgetsPage.cpp", "clearDataConfirmation", "cancel", { "confirm" },
        [](ConfirmationsTest&) { return widgetsPage(); } },
    { "remove the VPN configuration", "Features/Settings/ConnectionCard.cpp", "removalConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return connectionCard(); } },
    { "remove an account", "Features/Accounts/AccountGateView.cpp", "removeAccountConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return accountGate(); } },
    { "clear the scan history", "Features/Protection/PCScanWidget.cpp", "clearRunsConfirmation", "cancel",
        { "confirm" },
        [](ConfirmationsTest& test) {
            test.scanTwice();
            return pcScan(test, "clearRuns", [&test] { return test.runsNow() == 2; });
        } },
    { "delete a scan", "Features/Protection/PCScanWidget.cpp", "deleteRunConfirmation", "cancel", { "confirm" },
        [](ConfirmationsTest& test) {
            // Deleting one of the two runs leaves 1, which is enough to tell that the answer
            // acted.
            test.scanTwice();
            return pcScan(test, "deleteRun", [&test] { return test.runsNow() == 2; });
        } },
    { "clear the detections", "Features/Protection/ProtectionRulesWidget.cpp", "clearDetectionsConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest& test) { return protectionRules(test); } },
    { "delete all conversations", "Features/Assistant/OssiaSidePanel.cpp", "deleteAllConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return assistantPanel("deleteAll"); } },
    { "delete a conversation", "Features/Assistant/OssiaSidePanel.cpp", "deleteConversationConfirmation", "cancel",
        { "confirm" }, [](ConfirmationsTest&) { return assistantPanel("deleteConversation"); } },
    { "delete a vault entry", "Features/Vault/VaultWidget.cpp", "deleteConfirmation", "cancel", { "confirm" },
        [](ConfirmationsTest&) { return vaultWidget(); } },
};

// Shows the view, reaches its question and waits until it has the keyboard.
QPointer<QMessageBox> reachQuestion(const Place& place, Asking& asking)
{
    QWidget* window = asking.view->window();
    window->show();
    window->activateWindow();
    // Keyboard focus belongs to the active window. Without this wait the focus checks on the
    // question could fail for reasons outside the view.
    EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    asking.reach();
    // Looked for as soon as reach returns, so a view must open its question without a blocking
    // loop; exec() would keep reach from returning. The QPointer turns null when the box is
    // deleted, which the callers wait for.
    QPointer<QMessageBox> box = window->findChild<QMessageBox*>(QString::fromLatin1(place.question));
    EXPECT_NE(box, nullptr) << "no question " << place.question;
    if (box) {
        EXPECT_TRUE(waitUntil([&] { return box->isVisible() && box->isAncestorOf(QApplication::focusWidget()); }));
    }
    return box;
}

// Return, Escape and Cancel each answer the question on one view: the thing stays.
void answerWithoutActing(ConfirmationsTest& test, const Place& place)
{
    Asking asking = place.open(test);
    // Checked before any answer, or a view that never had its subject would make the later checks
    // mean nothing.
    ASSERT_TRUE(asking.inPlace());
    // All three on the same view, which also shows that a declined question can be asked again.
    for (const char* answer : { "Return", "Escape", "Cancel" }) {
        SCOPED_TRACE(answer);
        QPointer<QMessageBox> box = reachQuestion(place, asking);
        ASSERT_NE(box, nullptr);
        auto* cancel = box->findChild<QPushButton*>(QString::fromLatin1(place.cancel));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), cancel);
        EXPECT_EQ(box->defaultButton(), cancel);
        EXPECT_EQ(box->escapeButton(), cancel);
        // Catches a button the table does not name, whose effect would otherwise go untested.
        EXPECT_EQ(box->buttons().size(), place.acting.size() + 1);
        // With no focus widget the key goes to the box itself, so the test reports a failure
        // instead of sending an event to null.
        QWidget* focused = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box.data();
        // Compared as string_view, because comparing the bare pointers would compare addresses and
        // not letters.
        if (answer == std::string_view("Cancel"))
            cancel->click();
        else
            QTest::keyClick(focused, answer == std::string_view("Return") ? Qt::Key_Return : Qt::Key_Escape);
        // Waits for the box to be deleted and not just hidden: the next round finds its question
        // by name and could otherwise get this old one.
        ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
        EXPECT_TRUE(asking.inPlace());
    }
}

void answerActing(ConfirmationsTest& test, const Place& place, const QString& answer)
{
    Asking asking = place.open(test);
    QPointer<QMessageBox> box = reachQuestion(place, asking);
    ASSERT_NE(box, nullptr);
    auto* acting = box->findChild<QPushButton*>(answer);
    ASSERT_NE(acting, nullptr);
    acting->click();
    ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
    // The box may be gone before the work it started is done, so the change is waited for, unlike
    // the check after a declined question.
    EXPECT_TRUE(waitUntil([&] { return !asking.inPlace(); }));
}

TEST_F(ConfirmationsTest, everyQuestionLeavesTheThingInPlaceOnReturnEscapeAndCancel_andOnlyItsActingAnswersAct)
{
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.name) + ", asked in " + place.source);
        answerWithoutActing(*this, place);
        for (const QString& answer : place.acting) {
            SCOPED_TRACE(answer.toStdString());
            answerActing(*this, place, answer);
        }
    }
}

// What the sources ask, by the names a person's question carries (its object name), wherever they ask it: the
// table names every question with a way out that Confirmation asks, and no view asks one by other means.
TEST(ConfirmationSources, theTableNamesEveryQuestion_andNothingElseAsksWithAWayOut)
{
    QStringList listed;
    for (const Place& place : places)
        listed.append(QString::fromLatin1(place.question));
    QStringList asked;
    QStringList otherQuestions;
    const QString root = QStringLiteral(ZARVO_UI_SOURCES);
    // Takes a whole quoted word that ends in Confirmation with something before it:
    // "clearAllConfirmation" is captured without its quotes, while "Confirmation" alone is not.
    const QRegularExpression questionName(QStringLiteral(R"name("(\w+Confirmation)")name"));
    // The word boundary keeps QMessageBox::No from matching longer names such as
    // QMessageBox::NoIcon. It does not apply to addButton, which is matched up to its bracket.
    const QRegularExpression otherQuestion(
        QStringLiteral(R"(QMessageBox::(question|Cancel|No|Yes|Discard|Abort)\b|addButton\()"));
    {
        const TestsOwnReads own;
        for (QDirIterator file(
                 root, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
             file.hasNext();) {
            // Moves the iterator on, which the loop header does not do. It has to come before the
            // continue below, or a skipped file would be met forever.
            const QString path = file.next();
            // The extra one drops the slash after the root, so the root must be given without a
            // slash at its end.
            const QString relative = path.mid(root.size() + 1);
            // The component that builds the questions is left out. The dot limits this to its own
            // header and source, so a file whose name merely begins the same way is still
            // searched.
            if (relative.startsWith(QStringLiteral("Components/Confirmation.")))
                continue;
            QFile source(path);
            ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(source.readAll());
            for (const QRegularExpressionMatch& name : questionName.globalMatch(text))
                asked.append(name.captured(1));
            // Other classes have an addButton too, so a file counts only if it also mentions
            // QMessageBox.
            if (text.contains(QStringLiteral("QMessageBox")) && text.contains(otherQuestion))
                otherQuestions.append(relative);
        }
    }
    // Sorted and without duplicates, since a name may stand in several files and two rows of the
    // table share deleteConfirmation: the 13 rows give 12 names. Joined into one text, a mismatch
    // shows both lists whole.
    const auto names = [](QStringList list) {
        list.sort();
        list.removeDuplicates();
        return list.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(names(asked), names(listed));
    // The export's warning that the file holds the secrets in plain words removes nothing.
    EXPECT_EQ(otherQuestions.join(QStringLiteral("; ")).toStdString(), "Features/Vault/VaultFileDialog.cpp");
}

} // namespace
} // namespace zarvo::test
