/*
 * Drives the transfer overlays and the Share page through a real model, with recording fakes in
 * the place of the services. Each test builds a Screens, changes the model by a delivered event or
 * a direct setter, and looks at which overlay sits in which slot. Button clicks go the other way:
 * they have to change the model, and the answer or cancel has to arrive at the fake transfer
 * service. Overlay changes are mostly checked straight after their cause, while calls to the
 * services are waited for because they arrive later.
 */
#include "ZarvoClient/UI/Shell/TransferScreens.h"
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "ShareFakes.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPage.h"
#include "ZarvoClient/UI/Features/Transfer/FilesPageModel.h"
#include "ZarvoClient/UI/Features/Transfer/TransferConsentOverlay.h"
#include "ZarvoClient/UI/Features/Transfer/TransferModal.h"
#include "ZarvoClient/UI/Features/Transfer/TransferOverlays.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/ShellBinding.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Slot = TransferOverlayStack::Slot;
using test::ModelHarness;

// The Share page and the overlays placed in a shown root view, bound to a model on scripted services as the
// program binds them.
struct Screens
{
    // Scripts the services but does not run startup; a test that needs the model started calls
    // start() itself.
    Screens()
    {
        harness.services.edit([](auto& script) {
            script.payload.activeAccount = test::account(QStringLiteral("a@acme"));
            script.payload.selectedProfile = test::profileAt(QStringLiteral("/profiles/office.ovpn"));
            script.payload.isLibOQSAvailable = true;
        });
        // A size set before the overlays are placed gives the tests that compare geometry or probe
        // a point a known area.
        root.resize(500, 600);
        TransferScreens::placeSharePageOnFirstVisit(harness.model, root, share, drive);
        overlays = TransferScreens::placeOverlays(harness.model, root);
        // Without this, isVisible() would be false for every child widget and shown() would return
        // null whatever the model holds.
        root.show();
    }

    // The assertion leaves only this function when it fails, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void start()
    {
        // The spy has to exist before startup runs, or a signal emitted during the call would be
        // missed.
        QSignalSpy finished(&harness.model, &AppModel::startupFinished);
        harness.model.runStartup();
        ASSERT_TRUE(test::waitForSignals(finished));
    }

    // Null both for an empty slot and for an overlay that exists but is hidden. To prove that an
    // overlay is gone, the tests ask the stack's overlay() instead.
    TransferModal* shown(Slot slot) const
    {
        TransferModal* overlay = overlays->overlay(slot);
        return overlay && overlay->isVisible() ? overlay : nullptr;
    }

    // Clicks the overlay's button and lets a removed overlay go.
    static void click(TransferModal& overlay, const char* button)
    {
        // Buttons are found by object name, so renaming one in an overlay breaks these tests
        // without a compile error.
        auto* target = overlay.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(target) << button;
        target->click();
        // Objects released with deleteLater() normally wait for the event loop. This runs those
        // deletions now and no other posted events, so the overlay passed in may be destroyed on
        // return and must not be used again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each overlay given here must hold a label with this object name, as the lookup result is
    // used directly.
    static QString title(const TransferModal& overlay)
    {
        return overlay.findChild<QLabel*>(QStringLiteral("transferTitle"))->text();
    }

    // Back to front among the root view's children.
    qsizetype depth(const TransferModal* overlay) const { return root.children().indexOf(overlay); }

    // Members are destroyed in reverse order: the binding goes before the tray and the root view
    // it refers to, and the model outlives them all. Keep the harness first.
    ModelHarness harness;
    test::RecordingShareServices share;
    test::RecordingDriveWindow drive;
    RootView root;
    StatusItemController tray;
    // Initialised before the constructor body runs, so the root view is already bound to the model
    // when the overlays are placed.
    ShellBinding binding { harness.model, root, tray };
    // Set by the constructor and never deleted by this struct; one test deletes it early on
    // purpose.
    TransferOverlayStack* overlays = nullptr;
};

using CancelCount = int test::RecordingTransferServices::Calls::*;

// Walks each outcome through a full cycle: empty slot, cause, visible overlay with the right
// title, close button, model value gone and slot empty again.
TEST(TransferScreensTest, each_outcome_overlay_shows_while_its_value_is_present_and_its_close_clears_it)
{
    const QString saved = QDir(test::processRoot()).filePath(QStringLiteral("report.pdf"));
    const struct
    {
        const char* name;
        Slot slot;
        // Puts the outcome into the model, by an event where the table has one and otherwise by a
        // setter.
        std::function<void(Screens&)> cause;
        QString title;
        // Reads the model value behind the overlay, so that closing is checked in the model and
        // not only on screen.
        std::function<bool(const AppModel&)> present;
    } cases[] = {
        { "received", Slot::completed,
            [&](Screens& s) {
                s.harness.deliver(
                    { AppEvents::transferReceived { QStringLiteral("report.pdf"), QStringLiteral("Ann"), saved } });
            },
            QStringLiteral("Received from Ann"),
            [](const AppModel& m) { return m.transfer().completedTransfer().has_value(); } },
        { "sent", Slot::sent,
            [](Screens& s) {
                s.harness.deliver({ AppEvents::transferSent { QStringLiteral("report.pdf"), QStringLiteral("Bob") } });
            },
            QStringLiteral("Sent to Bob"), [](const AppModel& m) { return m.transfer().sentTransfer().has_value(); } },
        { "declined", Slot::declined,
            [](Screens& s) {
                // Set directly here; the way from a refused send to this value is covered by the
                // Share page test below.
                s.harness.model.transfer().setDeclinedSend(
                    PeerFile { QStringLiteral("Bob"), QStringLiteral("report.pdf") });
            },
            QStringLiteral("Bob declined this transfer"),
            [](const AppModel& m) { return m.transfer().declinedSend().has_value(); } },
        { "aborted by the peer", Slot::cancelled,
            [](Screens& s) { s.harness.deliver({ AppEvents::transferAborted { QStringLiteral("Carol") } }); },
            QStringLiteral("Carol cancelled the transfer"),
            [](const AppModel& m) { return m.transfer().cancelledTransfer().has_value(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh screens for each case, so an outcome left over from one case cannot show in the
        // next.
        Screens screens;
        EXPECT_FALSE(screens.shown(c.slot));
        c.cause(screens);
        TransferModal* overlay = screens.shown(c.slot);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(Screens::title(*overlay), c.title);
        // An overlay's geometry is in its parent's coordinates, so equality with the root's rect
        // means it starts at 0,0 and has the root's full size.
        EXPECT_EQ(overlay->geometry(), screens.root.rect()) << "it covers the whole window";

        // The overlay may be destroyed by this click, so the checks that follow go through the
        // model and the stack, not the pointer.
        Screens::click(*overlay, "closeTransfer");
        EXPECT_FALSE(c.present(screens.harness.model));
        EXPECT_FALSE(screens.overlays->overlay(c.slot));
    }
}

// The overlays arrive as pending, consent, sent but must be stacked as sent, pending, consent, so
// the slot decides the height and not the time of arrival.
TEST(TransferScreensTest, a_later_overlay_lies_above_an_earlier_one_whatever_the_order_they_came_in)
{
    Screens screens;
    screens.harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") });
    screens.harness.deliver({ AppEvents::transferConsentRequest { TransferConsentPrompt {
        QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("notes.txt"), 1536, false, {} } } });
    // Came last, belongs lowest.
    screens.harness.model.transfer().setSentTransfer(PeerFile { QStringLiteral("Dan"), QStringLiteral("old.txt") });

    TransferModal* sent = screens.shown(Slot::sent);
    TransferModal* pending = screens.shown(Slot::pending);
    TransferModal* consent = screens.shown(Slot::consent);
    ASSERT_TRUE(sent && pending && consent);
    // Qt draws later siblings above earlier ones, so a larger child index is nearer to the user.
    EXPECT_LT(screens.depth(sent), screens.depth(pending));
    EXPECT_LT(screens.depth(pending), screens.depth(consent));
    // childAt() returns the deepest widget at the point, which may be the overlay itself or
    // something inside it. isAncestorOf() does not count the widget itself, hence the second
    // comparison.
    EXPECT_TRUE(consent->isAncestorOf(screens.root.childAt(10, 10)) || screens.root.childAt(10, 10) == consent)
        << "the consent overlay is what the user sees and clicks";
}

// Covers both an overlay that is already up when the language changes and one created afterwards,
// which has to start out mirrored.
TEST(TransferScreensTest, the_overlays_are_mirrored_with_the_root_view_for_arabic)
{
    Screens screens;
    screens.harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") });
    ASSERT_TRUE(screens.shown(Slot::pending));
    EXPECT_EQ(screens.shown(Slot::pending)->layoutDirection(), Qt::LeftToRight);

    screens.root.setLanguage(QStringLiteral("ar"));
    EXPECT_EQ(screens.shown(Slot::pending)->layoutDirection(), Qt::RightToLeft);
    screens.harness.model.transfer().setSentTransfer(PeerFile { QStringLiteral("Dan"), QStringLiteral("old.txt") });
    EXPECT_EQ(screens.shown(Slot::sent)->layoutDirection(), Qt::RightToLeft) << "one that comes later as well";
}

// The model and the overlays must have changed by the time the click returns, without waiting for
// the services; only the call counter is waited for.
TEST(TransferScreensTest, cancelling_shows_the_cancelled_overlay_at_once_and_then_asks_the_transfer_side)
{
    const struct
    {
        const char* name;
        Slot slot;
        std::function<void(Screens&)> start;
        // A pointer to the counter this case must raise, applied to the recorded calls with .*
        // below.
        CancelCount cancels;
    } cases[] = {
        { "waiting for the peer", Slot::pending,
            [](Screens& s) {
                s.harness.model.transfer().setPendingSend(
                    PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") });
            },
            &test::RecordingTransferServices::Calls::pendingCancels },
        { "running", Slot::active,
            [](Screens& s) {
                s.harness.deliver(
                    { AppEvents::transferActive { QStringLiteral("Bob"), QStringLiteral("plan.txt"), false } });
            },
            &test::RecordingTransferServices::Calls::activeCancels },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens screens;
        c.start(screens);
        TransferModal* overlay = screens.shown(c.slot);
        ASSERT_TRUE(overlay);

        Screens::click(*overlay, "cancelTransfer");
        EXPECT_FALSE(screens.overlays->overlay(c.slot));
        // Both states are checked in each case, although a case sets only one of them.
        EXPECT_FALSE(screens.harness.model.transfer().pendingSend());
        EXPECT_FALSE(screens.harness.model.transfer().activeDirectTransfer());
        // The peer and the file are carried over from the cancelled transfer into the value behind
        // the next overlay.
        EXPECT_EQ(screens.harness.model.transfer().cancelledTransfer(),
            (CancelledTransfer { QStringLiteral("Bob"), QStringLiteral("plan.txt") }));
        TransferModal* cancelled = screens.shown(Slot::cancelled);
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(Screens::title(*cancelled), QStringLiteral("Bob cancelled the transfer"));
        EXPECT_TRUE(test::waitUntil([&] { return screens.harness.services.transfer.calls().*c.cancels == 1; }));
        // A snapshot taken after the expected counter reached 1. A sum of 1 then means that the
        // other counter is still 0, so a pending cancel did not also cancel a running transfer, or
        // the reverse.
        const auto calls = screens.harness.services.transfer.calls();
        EXPECT_EQ(calls.activeCancels + calls.pendingCancels, 1) << "only the one asked for";
    }
}

// The cancel call must not depend on the overlays living until it is made.
TEST(TransferScreensTest, a_cancel_reaches_the_transfer_side_even_when_the_overlays_go_first)
{
    Screens screens;
    screens.harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") });
    Screens::click(*screens.shown(Slot::pending), "cancelTransfer");
    // click() ran only deferred deletions, so the cancel may still be on its way when the whole
    // stack is destroyed here.
    delete screens.overlays;
    EXPECT_TRUE(test::waitUntil([&] { return screens.harness.services.transfer.calls().pendingCancels == 1; }));
}

// Hiding empties the pending value just as cancelling does. The difference is that no cancelled
// value appears and the transfer side hears nothing.
TEST(TransferScreensTest, hiding_the_waiting_overlay_leaves_the_send_going)
{
    Screens screens;
    screens.harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") });
    Screens::click(*screens.shown(Slot::pending), "hideTransfer");
    EXPECT_FALSE(screens.harness.model.transfer().pendingSend());
    EXPECT_FALSE(screens.harness.model.transfer().cancelledTransfer());
    EXPECT_FALSE(screens.overlays->overlay(Slot::pending));
    // Anything cancelled would have reached the transfer side by the time posted work has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(screens.harness.services.transfer.calls().pendingCancels, 0);
}

TEST(TransferScreensTest, the_running_overlay_follows_the_models_progress)
{
    Screens screens;
    screens.harness.deliver({ AppEvents::transferActive { QStringLiteral("Ann"), QStringLiteral("big.iso"), true } });
    TransferModal* active = screens.shown(Slot::active);
    ASSERT_TRUE(active);
    EXPECT_EQ(Screens::title(*active), QStringLiteral("Receiving from Ann"));
    auto* block = active->findChild<TransferProgressBlock*>();
    ASSERT_TRUE(block);
    // No percentage exists until the first progress event, which is distinct from 0 percent.
    EXPECT_FALSE(block->percent());

    screens.harness.deliver({ AppEvents::transferProgress { TransferProgress {
        QStringLiteral("big.iso"), 512, 1024, QStringLiteral("Ann"), QStringLiteral("receive"), false, {} } } });
    // The pointers are compared because a replaced overlay would leave the block found above
    // dangling.
    EXPECT_EQ(screens.shown(Slot::active), active) << "the same overlay, updated";
    // 512 of 1024 bytes gives 50.
    EXPECT_EQ(block->percent(), 50);

    // One event both ends the running state and fills the completed one, so the two overlays
    // change places.
    screens.harness.deliver({ AppEvents::transferReceived {
        QStringLiteral("big.iso"), QStringLiteral("Ann"), QStringLiteral("/tmp/big.iso") } });
    EXPECT_FALSE(screens.overlays->overlay(Slot::active));
    EXPECT_TRUE(screens.shown(Slot::completed));
}

// Runs an accept and a decline through the overlay and compares the single answer that the
// transfer service records.
TEST(TransferScreensTest, the_consent_overlay_answers_the_model_which_hands_the_answer_on_by_id)
{
    const QString downloads = QDir(test::processRoot()).filePath(QStringLiteral("Downloads"));
    {
        // The extra scope ends this object before the cases start, so it covers only the directory
        // made by the test itself.
        const test::TestsOwnReads own;
        // The folder has to exist, because an accept is answered only after it is found usable.
        QDir().mkpath(downloads);
    }
    const struct
    {
        const char* button;
        bool accepted;
        // An accept passes on the folder offered in the prompt; a decline passes none.
        std::optional<QString> folder;
    } cases[] = {
        { "consentAccept", true, downloads },
        { "consentDecline", false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Screens screens;
        // A new id for each case shows that the recorded answer belongs to this very request.
        const QUuid id = QUuid::createUuid();
        screens.harness.deliver({ AppEvents::transferConsentRequest { TransferConsentPrompt {
            id, QStringLiteral("Ann"), QStringLiteral("notes.txt"), 1536, false, downloads } } });
        TransferModal* consent = screens.shown(Slot::consent);
        ASSERT_TRUE(consent);
        EXPECT_EQ(Screens::title(*consent), QStringLiteral("Ann wants to send you a file"));

        Screens::click(*consent, c.button);
        // An accept answers once the folder is found usable, off the GUI thread.
        ASSERT_TRUE(test::waitUntil([&] { return !screens.harness.model.transfer().pendingTransferConsent(); }));
        EXPECT_FALSE(screens.overlays->overlay(Slot::consent));
        const auto answers = screens.harness.services.transfer.calls().transferAnswers;
        // Exactly one answer is allowed, and the check also protects first() below from an empty
        // list.
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.first(), std::tuple(id, c.accepted, c.folder));
    }
}

// Follows one direct send from end to end: startup, route, connection, choice of file and
// recipient, waiting overlay, refusal, declined overlay.
TEST(TransferScreensTest, the_share_page_is_the_files_page_and_is_fed_by_the_model)
{
    Screens screens;
    ASSERT_NO_FATAL_FAILURE(screens.start());
    screens.harness.model.setRoute(AppRoute::app(AppPage::files));
    // The cast gives null for any other kind of page, so the assertion below proves the route led
    // to a FilesPage.
    auto* page = qobject_cast<FilesPage*>(screens.root.shownContent());
    ASSERT_TRUE(page);
    auto* offline = page->findChild<QWidget*>(QStringLiteral("offlineBanner"));
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->isVisible()) << "not connected yet";

    // The tunnel comes up: the page hears of it and asks for the drive users.
    screens.harness.services.pushTunnelStatus(NEVPNStatus::connected);
    EXPECT_TRUE(test::waitUntil([&] { return !offline->isVisible(); }));
    EXPECT_FALSE(screens.share.peerCalls.empty());

    const TransferPeer bob { QStringLiteral("bob-cn"), QStringLiteral("Bob"), {}, QStringLiteral("10.8.0.7"), false,
        true };
    screens.harness.deliver({ AppEvents::peersUpdated { { bob } } });
    FilesPageModel& pageModel = page->model();
    EXPECT_EQ(pageModel.recipientRows(), QList { bob });

    // A direct send writes the waiting state into the model, whose overlay shows; a refusal turns it into the
    // declined overlay.
    pageModel.chooseFile(QStringLiteral("/tmp/plan.txt"));
    // The recipient is picked by common name, "bob-cn", while the pending value below carries the
    // display name "Bob" and the bare file name without its folder.
    pageModel.toggleRecipient(bob.commonname);
    ASSERT_TRUE(pageModel.canSend());
    pageModel.send();
    // The fake keeps the send open until finish() is called, so the waiting state can be examined.
    // The assertion also guards front() below.
    ASSERT_EQ(screens.share.sends.size(), 1u);
    EXPECT_EQ(screens.harness.model.transfer().pendingSend(),
        (PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") }));
    EXPECT_TRUE(screens.shown(Slot::pending));
    EXPECT_FALSE(pageModel.canSend()) << "one send waits at a time";

    // Ends the open send with a refusal, which must replace the pending value by a declined one
    // for the same peer and file.
    screens.share.sends.front().call.finish(
        std::unexpected(TransferFailure { QKDControlError { QKDControlError::Code::refused } }));
    EXPECT_TRUE(test::waitUntil([&] { return screens.shown(Slot::declined) != nullptr; }));
    EXPECT_FALSE(screens.overlays->overlay(Slot::pending));
    EXPECT_EQ(screens.harness.model.transfer().declinedSend(),
        (PeerFile { QStringLiteral("Bob"), QStringLiteral("plan.txt") }));
}

} // namespace
} // namespace zarvo
