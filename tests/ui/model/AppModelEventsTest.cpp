/*
 * Feeds application events to the view-models through ModelHarness and checks which properties
 * announce a change and what they hold afterwards. Most cases sit in one table: each prepares a
 * fresh harness, starts recording, delivers its events and compares the set of changed names
 * exactly, so an unexpected announcement fails just like a missing one. Separate tests cover what
 * the table does not suit: events during a pending disconnect, traffic rates with their bounded
 * history, and the bounded list of security findings. The notification store is shared between
 * harnesses, so the table loop clears it for each case.
 */
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "ZarvoClient/Core/NotificationStore.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;
using Names = std::set<std::string>;

// Produces a valid image for the two-factor case. Its 4 by 4 size is what that case later checks,
// so the two must change together.
QString pngBase64()
{
    QImage image(4, 4, QImage::Format_RGB32);
    // A QImage made from a size and a format starts with uninitialised pixels; filling it gives
    // the same bytes on each run.
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save() opens the buffer for writing itself, so no explicit open() is needed.
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Returns the shared store's records as "severity:message", for example "warning:bob cancelled the
// transfer.", so one comparison checks the severity, the text and the number of notifications.
QStringList storedMessages()
{
    const test::TestsOwnReads own;
    QStringList messages;
    for (const NotificationRecord& record : NotificationStore::shared().all())
        messages.append(severityWord(record.severity) + QLatin1Char(':') + record.message);
    return messages;
}

// Everything but the phase is fixed, so two sessions from here differ in the phase alone and can
// be compared whole, as the connected-session case does.
VPNSession sessionIn(VPNPhase phase)
{
    VPNSession session;
    session.phase = phase;
    session.interfaceName = QStringLiteral("tun4");
    session.logPath = QStringLiteral("/var/log/office.log");
    return session;
}

// Each call creates a new id, so two prompts with the same sender and file still count as
// different questions.
TransferConsentPrompt consentFrom(const QString& sender, const QString& filename)
{
    return { QUuid::createUuid(), sender, filename, 10, false, {} };
}

// One row of the table. The loop runs the fields in order: before, events, the comparison with
// changed, then check.
struct SinkCase
{
    const char* name;
    std::function<void(ModelHarness&)> before; // runs before recording starts
    QList<AppEvent> events;
    // The exact set of property names expected to change. A set drops repeats, so a case that
    // cares how often a property changed asks harness.changes() in its check.
    Names changed;
    // May be null when the changed names say enough; the loop tests for that. There is no such
    // test for before, which must hold a callable.
    std::function<void(ModelHarness&)> check;
};

TEST(AppModelEventSinkTest, each_event_changes_exactly_its_properties)
{
    // A callable that does nothing, because the loop calls before unconditionally and an empty
    // std::function would throw.
    const auto none = [](ModelHarness&) {};
    // Brings the model to a connected state with its details loaded. The script is edited first,
    // so that the read set off by the connected event finds these values.
    const auto connected = [](ModelHarness& harness) {
        harness.services.edit([](auto& script) {
            script.connectionData = { { QStringLiteral("Server"), QStringLiteral("vpn.acme") },
                { QStringLiteral("Session Duration"), QStringLiteral("00:01:02") } };
        });
        harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
        // The details arrive after the state change. Waiting for them here keeps the late change
        // out of the recording, where it would be blamed on the events under test.
        ASSERT_TRUE(
            test::waitUntil([&] { return harness.model.session().sessionDuration() == QStringLiteral("00:01:02"); }));
    };
    const auto sessionUp
        = [](ModelHarness& harness) { harness.deliver({ AppEvents::vpnSession { sessionIn(VPNPhase::connected) } }); };
    const auto pendingConsent = [](ModelHarness& harness) {
        harness.deliver(
            { AppEvents::transferConsentRequest { consentFrom(QStringLiteral("ann"), QStringLiteral("a.pdf")) } });
    };

    const std::vector<SinkCase> cases {
        { "an error without its text changes the state alone", none,
            { AppEvents::vpnStatus { VPNRuntimeStatus::error } }, { "connectionState" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
            } },
        { "connecting shows the attempt", none, { AppEvents::vpnStatus { VPNRuntimeStatus::connecting } },
            { "connectionState" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::connecting);
            } },
        { "connected connects and reads the details later", none,
            { AppEvents::vpnStatus { VPNRuntimeStatus::connected } }, { "connectionState" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::connected);
                // The state changes with the event but the details are read later, so the check
                // waits for exactly one read instead of expecting it at once.
                EXPECT_TRUE(test::waitUntil([&] { return harness.services.calls().connectionDataReads == 1; }));
            } },
        { "disconnected forgets the session", connected, { AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } },
            { "connectionState", "connectionData", "sessionDuration" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
                EXPECT_TRUE(harness.model.session().connectionData().isEmpty());
                // The preparation left 00:01:02 here, so falling back to 00:00:00 is a real change
                // and belongs in the expected names.
                EXPECT_EQ(harness.model.session().sessionDuration(), QStringLiteral("00:00:00"));
            } },
        { "the state it already has announces nothing", none,
            { AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } }, {}, nullptr },
        { "a connected session is shown connected, and only as the session", none,
            { AppEvents::vpnSession { sessionIn(VPNPhase::connecting) },
                AppEvents::vpnSession { sessionIn(VPNPhase::connected) } },
            { "session" },
            [](ModelHarness& harness) {
                // The session carries its own phase: it reads as connected although
                // connectionState is not among the changed names. Connection state follows
                // vpnStatus events, not vpnSession ones.
                EXPECT_EQ(harness.model.session().session(), sessionIn(VPNPhase::connected));
                EXPECT_TRUE(harness.model.session().session().isConnected());
                // Connecting and then connected are two different sessions, so the property
                // announces twice even though the set holds its name once.
                EXPECT_EQ(harness.changes("session"), 2);
            } },
        { "the tunnel service going away shows an error that says what to do", connected,
            { AppEvents::vpnStatus {
                VPNRuntimeStatus::error, true, QStringLiteral("The VPN service stopped. Connect again.") } },
            { "connectionState", "connectionIssue" },
            [](ModelHarness& harness) {
                // The earlier error case carries no text and changes the state alone; here the
                // event brings a text, so connectionIssue changes too and shows it word for word.
                EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
                EXPECT_EQ(harness.model.connection().connectionIssue(),
                    QStringLiteral("The VPN service stopped. Connect again."));
            } },
        { "pushed totals move the details' figures while connected",
            [](ModelHarness& harness) {
                // The script supplies only the two totals. With no duration among the details,
                // sessionDuration stays out of the expected names.
                harness.services.edit([](auto& script) {
                    script.connectionData = { { QStringLiteral("Total bytes in"), QStringLiteral("3246") },
                        { QStringLiteral("Total bytes Out"), QStringLiteral("3375") } };
                });
                harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
                ASSERT_TRUE(test::waitUntil([&] { return !harness.model.session().connectionData().isEmpty(); }));
            },
            { AppEvents::vpnSession { [] {
                // Built in an immediately called lambda because the event list needs a finished
                // value. These totals differ from the scripted 3246 and 3375, so the check can
                // tell which source won.
                VPNSession session = sessionIn(VPNPhase::connected);
                session.bytesReceived = 90210;
                session.bytesSent = 4096;
                return session;
            }() } },
            { "session", "connectionData" },
            [](ModelHarness& harness) {
                const ConnectionData& data = harness.model.session().connectionData();
                // Received bytes go to the "in" row and sent bytes to the "Out" row: 3246 becomes
                // 90210 and 3375 becomes 4096. The labels are matched as the details spell them,
                // mixed case included.
                EXPECT_EQ(valueOf(data, QStringLiteral("Total bytes in")), QStringLiteral("90210"));
                EXPECT_EQ(valueOf(data, QStringLiteral("Total bytes Out")), QStringLiteral("4096"));
            } },
        { "a dropped session is shown disconnected", sessionUp, { AppEvents::vpnSession { sessionIn(VPNPhase::idle) } },
            { "session" },
            [](ModelHarness& harness) {
                EXPECT_FALSE(harness.model.session().session().isConnected());
                EXPECT_FALSE(harness.model.session().session().isConnecting());
                // The idle session still names its interface, and the model keeps that: a drop
                // replaces the session with the delivered one and does not blank its fields.
                EXPECT_EQ(harness.model.session().session().interfaceName, QStringLiteral("tun4"));
            } },
        { "a notification without an id is counted but not listed", none,
            { AppEvents::notification { { 0, Severity::info, QStringLiteral("hello"), QString() } } },
            { "latestNotification", "unreadNotifications" },
            [](ModelHarness& harness) {
                // The id here is 0. Such a notification raises the unread count and becomes the
                // latest one, yet never enters the list, so the count may exceed the list's size.
                EXPECT_EQ(harness.model.notifications().unreadNotifications(), 1);
                EXPECT_EQ(harness.model.notifications().latestNotification()->message, QStringLiteral("hello"));
                EXPECT_TRUE(harness.model.notifications().notifications().isEmpty());
            } },
        { "numbered notifications go to the front of the list", none,
            { AppEvents::notification { { 1, Severity::info, QStringLiteral("one"), QString() } },
                AppEvents::notification { { 2, Severity::info, QStringLiteral("two"), QString() } } },
            { "latestNotification", "unreadNotifications", "notifications" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.notifications().unreadNotifications(), 2);
                ASSERT_EQ(harness.model.notifications().notifications().size(), 2);
                // Ids 1 and 2 are delivered in that order and 2 ends up first, so the newest leads
                // the list.
                EXPECT_EQ(harness.model.notifications().notifications().first().id, 2);
            } },
        { "an assistant policy bumps the stamp", none,
            { AppEvents::ossiaPolicy { true, QStringLiteral("https://a"), QStringLiteral("t") },
                AppEvents::ossiaPolicy { true, std::nullopt, std::nullopt } },
            { "ossiaEnabled", "ossiaPolicyStamp", "ossiaEverGranted" },
            [](ModelHarness& harness) {
                EXPECT_TRUE(harness.model.assistant().ossiaEnabled());
                // The stamp counts policies, not differences: the second one leaves the assistant
                // enabled but still moves the stamp to 2, while ossiaEnabled announces once.
                EXPECT_EQ(harness.model.assistant().ossiaPolicyStamp(), 2);
                EXPECT_EQ(harness.changes("ossiaEnabled"), 1);
            } },
        { "the auto-connect text comes and goes", none,
            { AppEvents::autoConnectWaiting { QStringLiteral("Waiting for the network") },
                AppEvents::autoConnectWaiting { std::nullopt } },
            { "autoConnectWaiting" },
            [](ModelHarness& harness) {
                EXPECT_FALSE(harness.model.connection().autoConnectWaiting());
                // One change sets the text and one clears it. The final value alone could not show
                // that the text had ever appeared.
                EXPECT_EQ(harness.changes("autoConnectWaiting"), 2);
            } },
        { "a remote-desktop request waits until its session ends", none,
            { AppEvents::rdpConsentRequest { { QStringLiteral("s1"), {}, {}, {}, {} } } }, { "pendingConsent" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.remoteDesktop().pendingConsent()->id, QStringLiteral("s1"));
                // Delivered inside the check, after the changed names were compared, so the case
                // first proves that the request stays pending and then that the session's end
                // removes it.
                harness.deliver({ AppEvents::rdpSessionEnded { QStringLiteral("declined") } });
                EXPECT_FALSE(harness.model.remoteDesktop().pendingConsent());
            } },
        { "peers are replaced", none,
            { AppEvents::peersUpdated {
                { TransferPeer { QStringLiteral("cn1"), QStringLiteral("Ann"), {}, {}, false, true } } } },
            { "transferPeers" },
            [](ModelHarness& harness) { EXPECT_EQ(harness.model.transfer().transferPeers().size(), 1); } },
        { "an abort with nothing pending names the event's peer", none,
            { AppEvents::transferAborted { QStringLiteral("bob") } },
            { "cancelledTransfer", "latestNotification", "unreadNotifications", "notifications" },
            [](ModelHarness& harness) {
                // With no question and no send pending, the event's peer is the only name
                // available and there is no file to report, hence the nullopt.
                EXPECT_EQ(harness.model.transfer().cancelledTransfer(),
                    (CancelledTransfer { QStringLiteral("bob"), std::nullopt }));
                EXPECT_EQ(storedMessages(), QStringList { QStringLiteral("warning:bob cancelled the transfer.") });
            } },
        { "an abort while asked withdraws the question and names its sender", pendingConsent,
            { AppEvents::transferAborted { QStringLiteral("10.8.0.7") } },
            { "pendingTransferConsent", "cancelledTransfer", "latestNotification", "unreadNotifications",
                "notifications" },
            [](ModelHarness& harness) {
                // The question is withdrawn at the transfer service exactly once, as well as being
                // taken off the screen.
                EXPECT_EQ(harness.services.transfer.calls().withdrawals.size(), 1);
                EXPECT_EQ(harness.model.transfer().cancelledTransfer(),
                    (CancelledTransfer { QStringLiteral("ann"), QStringLiteral("a.pdf") }));
                EXPECT_EQ(storedMessages(), QStringList { QStringLiteral("warning:ann cancelled the transfer.") });
            } },
        { "an abort while sending names the receiver and the file",
            [](ModelHarness& harness) {
                harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("cy"), QStringLiteral("b.txt") });
            },
            { AppEvents::transferAborted { QStringLiteral("10.8.0.9") } },
            { "pendingSend", "cancelledTransfer", "latestNotification", "unreadNotifications", "notifications" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.transfer().cancelledTransfer(),
                    (CancelledTransfer { QStringLiteral("cy"), QStringLiteral("b.txt") }));
            } },
        { "a transfer that starts ends the wait for the receiver",
            [](ModelHarness& harness) {
                // Sets up the wait that the event has to end. Without it pendingSend would already
                // be empty and could not appear among the changed names.
                harness.model.transfer().setPendingSend(PeerFile { QStringLiteral("cy"), QStringLiteral("b.txt") });
            },
            { AppEvents::transferActive { QStringLiteral("cy"), QStringLiteral("b.txt"), false } },
            { "pendingSend", "activeDirectTransfer" },
            [](ModelHarness& harness) {
                // The same event fills activeDirectTransfer and clears pendingSend, so the view
                // moves from waiting to running in one step.
                EXPECT_EQ(harness.model.transfer().activeDirectTransfer(),
                    (ActiveDirectTransfer { QStringLiteral("cy"), QStringLiteral("b.txt"), false }));
            } },
        { "a received file completes the transfer",
            [](ModelHarness& harness) {
                // Both the running transfer and its progress are set up first, so that the
                // received file has two properties to clear besides the one it fills.
                harness.deliver({ AppEvents::transferActive { QStringLiteral("ann"), QStringLiteral("a.pdf"), true },
                    AppEvents::transferProgress {
                        { QStringLiteral("a.pdf"), 5, 10, QStringLiteral("ann"), {}, false, {} } } });
            },
            { AppEvents::transferReceived {
                QStringLiteral("a.pdf"), QStringLiteral("ann"), QStringLiteral("/d/a.pdf") } },
            { "activeDirectTransfer", "activeTransfer", "completedTransfer" },
            [](ModelHarness& harness) {
                EXPECT_EQ(harness.model.transfer().completedTransfer(),
                    (CompletedTransfer { QStringLiteral("a.pdf"), QStringLiteral("ann"), QStringLiteral("/d/a.pdf") }));
            } },
        { "a sent file is remembered", none,
            { AppEvents::transferSent { QStringLiteral("b.txt"), QStringLiteral("cy") } }, { "sentTransfer" },
            [](ModelHarness& harness) {
                // Mind the order: the event lists the file first and the peer second, while
                // PeerFile takes the peer first.
                EXPECT_EQ(harness.model.transfer().sentTransfer(),
                    (PeerFile { QStringLiteral("cy"), QStringLiteral("b.txt") }));
            } },
        { "an idle transfer feature clears the running transfer",
            [](ModelHarness& harness) {
                // The activity is moved to sending first, so that idle is a real change; a
                // property already at its value would not show up in the recording.
                harness.deliver({ AppEvents::qkdActivity { QKDActivity::sending },
                    AppEvents::transferActive { QStringLiteral("cy"), QStringLiteral("b.txt"), false } });
            },
            { AppEvents::qkdActivity { QKDActivity::idle } }, { "qkdActivity", "activeDirectTransfer" }, nullptr },
        { "text that is not Base64 is no image", none, { AppEvents::totpQR { QStringLiteral("not base64!") } }, {},
            [](ModelHarness&) { EXPECT_TRUE(storedMessages().isEmpty()); } },
        { "Base64 that is not an image is no image", none,
            { AppEvents::totpQR { QString::fromLatin1(QByteArray("plain words").toBase64()) } }, {},
            [](ModelHarness&) { EXPECT_TRUE(storedMessages().isEmpty()); } },
        { "a two-factor image asks the user to set it up", none, { AppEvents::totpQR { pngBase64() } },
            { "totpSetupImage", "latestNotification", "unreadNotifications", "notifications" },
            [](ModelHarness& harness) {
                // The size matches the picture built by pngBase64(), which shows that the text was
                // decoded into an image and not merely accepted.
                EXPECT_EQ(harness.model.accounts().totpSetupImage().size(), QSize(4, 4));
                EXPECT_EQ(storedMessages(),
                    QStringList { QStringLiteral("warning:Two-factor authentication is now required. Scan the QR code "
                                                 "to set up your authenticator.") });
            } },
        { "an expired question with nothing pending says nothing", none, { AppEvents::transferConsentExpired {} }, {},
            [](ModelHarness&) { EXPECT_TRUE(storedMessages().isEmpty()); } },
        { "an expired question is declined without an answer", pendingConsent, { AppEvents::transferConsentExpired {} },
            { "pendingTransferConsent", "latestNotification", "unreadNotifications", "notifications" },
            [](ModelHarness& harness) {
                // The file name comes from the pending question, since the expiry event itself
                // carries no data. The case above shows that without a question nothing is stored.
                EXPECT_EQ(storedMessages(),
                    QStringList { QStringLiteral("warning:Declined a.pdf — the request went unanswered.") });
                // Expiry ends the question in the view-model alone. An abort calls the service to
                // withdraw it, whereas here the service must see neither an answer nor a
                // withdrawal.
                EXPECT_TRUE(harness.services.transfer.calls().transferAnswers.isEmpty());
                EXPECT_TRUE(harness.services.transfer.calls().withdrawals.isEmpty());
            } },
        { "events that are not the views' business change nothing", none,
            { AppEvents::widgetEntriesChanged { QStringLiteral("password-vault") },
                AppEvents::authResult { QStringLiteral("p"), QStringLiteral("page"), {} },
                AppEvents::newCertificate { QStringLiteral("office") }, AppEvents::updateDownloadProgress { 40 },
                AppEvents::authStarted {}, AppEvents::companyPolicyChanged {} },
            {}, nullptr },
        { "the server's removal of the account returns to the gate",
            [](ModelHarness& harness) {
                // The account has to exist when the payload loads, so that there is an active one
                // to lose.
                harness.services.edit(
                    [](auto& script) { script.payload.activeAccount = test::account(QStringLiteral("a@acme")); });
                harness.loadStartupPayload();
                // Moves off the gate first; otherwise the return to it would not change the route.
                harness.model.setRoute(AppRoute::app(AppPage::files));
                // The script drops the account before the event arrives, because the model reloads
                // its accounts in response and must then find none.
                harness.services.edit([](auto& script) { script.payload.activeAccount.reset(); });
            },
            { AppEvents::accountRemovedByServer { QStringLiteral("a@acme"), QStringLiteral("acme") } },
            { "route", "activeAccount" },
            [](ModelHarness& harness) { EXPECT_EQ(harness.model.route(), AppRoute::accounts()); } },
    };

    for (const SinkCase& sinkCase : cases) {
        SCOPED_TRACE(sinkCase.name);
        // A new harness for each case, so no model state carries over from one row to the next.
        ModelHarness harness;
        sinkCase.before(harness);
        {
            const test::TestsOwnReads own;
            // Cleared after the preparation, so that storedMessages() returns just what the events
            // under test have stored, not entries from the preparation or an earlier case.
            NotificationStore::shared().clear();
        }
        // Recording begins after the preparation, which leaves the changes made there out of the
        // comparison.
        harness.record();
        harness.deliver(sinkCase.events);
        // What an event reloads arrives from the start-up queue.
        test::waitUntil([&] { return harness.changed() == sinkCase.changed; });
        // The wait above merely gives late changes time to arrive and its result is not used. This
        // comparison decides the case and prints both sets when they differ.
        EXPECT_EQ(harness.changed(), sinkCase.changed);
        if (sinkCase.check)
            sinkCase.check(harness);
    }
}

// While a disconnect is under way, late reports that the tunnel is coming up must not flip the
// display back. Error and disconnected still get through.
TEST(AppModelEventSinkTest, a_pending_disconnect_drops_connecting_and_connected)
{
    ModelHarness harness;
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    // Holds the disconnect open, so the model stays in its disconnecting state while the events
    // below arrive.
    harness.services.holdDisconnect();
    harness.model.connection().disconnect();
    ASSERT_TRUE(harness.model.connection().isDisconnecting());

    harness.record();
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connecting },
        AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    // Neither event may announce anything, not even a brief change that is undone again.
    EXPECT_EQ(harness.changed(), Names {});

    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::error } });
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
    // An error changes the shown state but does not end the disconnect; the flag falls with the
    // disconnected event below.
    EXPECT_TRUE(harness.model.connection().isDisconnecting());

    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } });
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
    EXPECT_FALSE(harness.model.connection().isDisconnecting());
    // Released only after the checks, so the flag above was cleared by the event and not by the
    // disconnect call finishing.
    harness.services.releaseDisconnect();
}

TEST(AppModelEventSinkTest, traffic_rates_start_from_a_baseline_and_keep_an_hour)
{
    ModelHarness harness;
    // Each report holds running totals, upload then download, and a timestamp. The second gives
    // 5600 - 5000 = 600 up and 9100 - 9000 = 100 down. In the third the totals fall back to 100
    // and 50, as when counting restarts.
    harness.deliver({ AppEvents::vpnTraffic { 5000, 9000, 1 }, AppEvents::vpnTraffic { 5600, 9100, 2 },
        AppEvents::vpnTraffic { 100, 50, 3 } });
    const auto samples = harness.model.session().trafficSamples();
    ASSERT_EQ(samples.size(), 3);
    // The first report after launch is the baseline, not a one-second burst of the whole session.
    EXPECT_EQ(samples[0].uploadRate, 0);
    // The baseline sample still carries the total as reported; only its rate is zero.
    EXPECT_EQ(samples[0].totalDownload, 9000);
    EXPECT_EQ(samples[1].uploadRate, 600);
    EXPECT_EQ(samples[1].downloadRate, 100);
    // A falling total gives a rate of 0 and not the negative difference, which would be 100 - 5600
    // = -5500 here.
    EXPECT_EQ(samples[2].uploadRate, 0);
    EXPECT_EQ(samples[2].downloadRate, 0);
    // Samples need distinct ids, even for reports delivered together in one batch.
    EXPECT_NE(samples[0].id, samples[1].id);

    QList<AppEvent> hour;
    // Timestamps 4 to limit + 1 add limit - 2 samples to the 3 already there. That makes limit +
    // 1, one too many, so exactly one has to go.
    for (qint64 second = 4; second <= ConnectionSessionViewModel::trafficHistoryLimit + 1; ++second)
        hour.append(AppEvents::vpnTraffic { second * 10, second * 10, second });
    harness.deliver(hour);
    const auto kept = harness.model.session().trafficSamples();
    ASSERT_EQ(kept.size(), ConnectionSessionViewModel::trafficHistoryLimit);
    // The sample with timestamp 1 was dropped: history is trimmed from its oldest end and stays in
    // time order.
    EXPECT_EQ(kept.first().timestampMs, 2);
    EXPECT_EQ(kept.last().timestampMs, ConnectionSessionViewModel::trafficHistoryLimit + 1);
}

TEST(AppModelEventSinkTest, findings_move_to_the_front_and_the_oldest_goes_past_the_limit)
{
    ModelHarness harness;
    // The id is the number as text and the rule is derived from it, so findings with equal numbers
    // count as the same finding.
    const auto finding = [](int number) {
        SecurityFinding finding;
        finding.id = QString::number(number);
        finding.rule = QStringLiteral("rule ") + finding.id;
        return finding;
    };
    QList<AppEvent> events;
    // Fills the list exactly to its limit, so whatever is added next shows whether it replaces an
    // entry or pushes one out.
    for (int number = 1; number <= ProtectionViewModel::findingsLimit; ++number)
        events.append(AppEvents::securityAlert { finding(number) });
    // Reuses id 5 with another rule. The list must keep its size, with the updated entry moved to
    // the front and the old one gone.
    SecurityFinding again = finding(5);
    again.rule = QStringLiteral("updated");
    events.append(AppEvents::securityAlert { again });
    harness.deliver(events);
    ASSERT_EQ(harness.model.protection().securityFindings().size(), ProtectionViewModel::findingsLimit);
    EXPECT_EQ(harness.model.protection().securityFindings().first().rule, QStringLiteral("updated"));

    // A new id on a full list pushes out the last entry. Before this the order is 5, then the
    // limit down to 6, then 4, 3, 2, 1, so finding 1 goes and 2 becomes the last.
    harness.deliver({ AppEvents::securityAlert { finding(ProtectionViewModel::findingsLimit + 1) } });
    const auto findings = harness.model.protection().securityFindings();
    ASSERT_EQ(findings.size(), ProtectionViewModel::findingsLimit);
    EXPECT_EQ(findings.first().id, QString::number(ProtectionViewModel::findingsLimit + 1));
    EXPECT_EQ(findings.last().id, QStringLiteral("2"));
}

} // namespace
} // namespace zarvo
