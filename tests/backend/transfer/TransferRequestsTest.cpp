/*
 * Runs whole file transfers between two clients in this process, Alice receiving and Bob sending,
 * and checks what the relay saw, what the users were told and what landed on disk. A typical test
 * connects both clients, has Bob request a send, waits for Alice's consent question on the event
 * bus, answers it through her control and then reads the outcome from Bob's future. Both clients
 * publish to the one shared bus, so the recorded events mix both sides, while notifications are
 * kept per client. Checks follow a waited condition or a pass through a transport's executor,
 * because the clients work outside the test's thread.
 */
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "TransferRelay.h"
#include "TransferStandIns.h"

#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Transfer/WindowAttention.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace zarvo;
using namespace std::chrono_literals;
using test::EmptyDeviceDetails;
using test::FixedTunnelAddress;
using test::LoopbackRange;
using test::NoDriveHTTP;
using test::TransferRelay;

namespace {

// Counts the calls instead of touching a window. The counter is atomic so that the test may read
// it while a client raises it from another thread.
class CountingActivation final : public WindowAttention
{
public:
    void bringForward() override { ++calls; }
    std::atomic<int> calls = 0;
};

// One client: relay connection, orchestration and request flows, as the facade wires them.
struct Client
{
    // The control gets references to the notifier, the addresses and the services, and the request
    // flows get the transport and the control, so each of these must be declared before its user.
    // The session callback hands over a default-constructed VPNSession each time.
    Client(const QString& address, QKDControl::Timings controlTimings, TransferRequests::Timings requestTimings)
        : addresses(address)
        , control(
              told, addresses, services, [] { return VPNSession {}; }, controlTimings)
        , requests(told, transport, control, activation, requestTimings)
    {
    }
    // The body runs before any member is destroyed, so the transport has stopped by the time the
    // request flows and then the control go.
    ~Client() { transport.stop(); }

    EmptyDeviceDetails details;
    FixedTunnelAddress addresses;
    NoDriveHTTP services;
    CountingActivation activation;
    // Declared ahead of the transport, the control and the flows, so it is still there for a
    // notification sent while those are being destroyed.
    RecordingNotifier told;
    QKDTransport transport { details };
    QKDControl control;
    // Last member, hence the first destroyed: nothing the flows refer to may be declared after it.
    TransferRequests requests;
};

QJsonObject connectedUser(const QString& commonname, const QString& name, const QString& address)
{
    return { { "commonname", commonname }, { "username", name }, { "local_ip", address }, { "connected", true } };
}

// Keeps the order in which the relay recorded the frames, which lets tests compare whole
// conversations. The target is compared as plain text, so callers pass the form the frames carry,
// "cd34" and not "CD-34".
QStringList payloadsTo(const QList<QJsonObject>& frames, const QString& target)
{
    QStringList payloads;
    for (const QJsonObject& frame : frames) {
        if (frame.value("target_id").toString() == target)
            payloads.append(frame.value("payload").toString());
    }
    return payloads;
}

// Both severity and the full text must match; a message that differs in one character counts as
// not told.
bool toldBy(const Client& client, Severity severity, const QString& message)
{
    return std::ranges::any_of(client.told.all(),
        [&](const NotificationRecord& record) { return record.severity == severity && record.message == message; });
}

// Deterministic bytes whose pattern does not simply repeat every 256 bytes, so misplaced blocks
// show up in a comparison. Byte 0 is 0 and byte 1 is 7; byte 256 is (1792 + 1) & 0xff = 1, where i
// * 7 alone would give 0 again.
QByteArray sentPattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Alice ("AB-12") receives, Bob ("CD-34") sends; both on this process's loopback range, through a real relay.
class TransferRequestsTest : public ::testing::Test
{
protected:
    // The inbox must exist before a transfer is accepted into it, and the relay must listen before
    // a client starts. The subscription sees the events of both clients.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(inbox()));
        ASSERT_TRUE(relay.listen());
        subscription = EventBus::shared().subscribe([this](const AppEvent& event) { events.append(event); });
    }

    // Returns once each client can name the other. A user list sent by the relay is handled later
    // by the client, so a request made right after sendUsers could still meet an unknown peer.
    // Called again in a loop, it builds two new clients.
    void connect(QKDControl::Timings controlTimings = {}, TransferRequests::Timings requestTimings = {})
    {
        alice = std::make_unique<Client>(range.tunnelAddress(7), controlTimings, requestTimings);
        bob = std::make_unique<Client>(range.tunnelAddress(8), controlTimings, requestTimings);
        startAndWait(*alice, "AB-12");
        startAndWait(*bob, "CD-34");
        // Loopback connections leave from 127.0.0.1, the address Alice's list must give for Bob.
        relay.sendUsers("ab12", { connectedUser("CD-34", "bob", "127.0.0.1") });
        // Bob's list gives Alice's own tunnel address, because he is the one who connects to her.
        relay.sendUsers("cd34", { connectedUser("AB-12", "alice", range.tunnelAddress(7)) });
        ASSERT_TRUE(test::waitUntil([&] {
            bool known = false;
            // The transport's state is read on its executor. The local variable can be used right
            // afterwards because onExecutor returns only when the function has run.
            alice->transport.onExecutor([&] { known = alice->transport.displayName("cd34").has_value(); });
            bob->transport.onExecutor([&] { known = known && bob->transport.displayName("ab12").has_value(); });
            return known;
        }));
    }

    // Waits for exactly one open connection under this name, so a user list sent next has a socket
    // to go to.
    void startAndWait(Client& client, const QString& commonName)
    {
        client.transport.start(commonName,
            relayURI(range.tunnelAddress(), commonName, false, "", commonName + "@example.com"), false,
            range.tunnelAddress());
        ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections(commonName) == 1; }));
    }

    QString inbox() const { return folder.filePath("inbox"); }
    // Writes the file and returns its path; the QFile closes on return, so the bytes are flushed
    // before the caller offers them. The check is an EXPECT because ASSERT macros need a function
    // that returns void.
    QString outgoing(const QString& name, const QByteArray& bytes) const
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The address must equal the one Alice's client was built with in connect(), tunnelAddress(7).
    TransferPeer aliceAsPeer() const { return { "AB-12", "alice", "", range.tunnelAddress(7), false, true }; }

    // The id of the next consent question the user interface is shown.
    std::optional<TransferConsentPrompt> awaitConsent(qsizetype seen = 0)
    {
        std::optional<TransferConsentPrompt> prompt;
        test::waitUntil([&] {
            // Recounted from the start of the list at each poll. The count rises only for consent
            // events: with seen = 1 the first question is passed over and the second is returned.
            // Loops that reuse the fixture clear the events first, or the default of 0 would
            // return a question from an earlier round.
            qsizetype count = 0;
            for (const AppEvent& event : events) {
                if (const auto* consent = std::get_if<AppEvents::transferConsentRequest>(&event);
                    consent && count++ == seen)
                    prompt = consent->request;
            }
            return prompt.has_value();
        });
        return prompt;
    }
    // Counts over both clients, since they share the bus.
    template <typename Event> qsizetype count() const
    {
        return std::count_if(
            events.begin(), events.end(), [](const AppEvent& event) { return std::holds_alternative<Event>(event); });
    }
    // Told on either side.
    bool hasNotification(Severity severity, const QString& message) const
    {
        return toldBy(*alice, severity, message) || toldBy(*bob, severity, message);
    }
    static bool finished(const QFuture<TransferRequests::SendResult>& future)
    {
        return test::waitUntil([&] { return future.isFinished(); });
    }
    // Gives nothing both for a successful send and for a failure that is not a QKDControlError, so
    // a comparison with a code fails in either case. Call it after finished(), because result()
    // blocks until the future has one.
    static std::optional<QKDControlError::Code> refusal(const QFuture<TransferRequests::SendResult>& future)
    {
        const TransferRequests::SendResult result = future.result();
        if (result)
            return std::nullopt;
        const auto* error = std::get_if<QKDControlError>(&result.error().error);
        return error ? std::optional(error->code) : std::nullopt;
    }
    // Bob sends a 4 MiB "big.iso" that Alice accepts; his sender then holds at its first progress report until
    // releaseHeldSend is set. Empty when the question or the bytes never came.
    std::optional<QFuture<TransferRequests::SendResult>> startHeldSend()
    {
        // Reset for each use, since a test may hold one send after another and the earlier round
        // left both flags true.
        heldSendStarted = false;
        releaseHeldSend = false;
        auto future = bob->requests.requestSend(
            aliceAsPeer(), outgoing("big.iso", sentPattern(4 * 1024 * 1024)), false, [this](const TransferProgress&) {
                // Holding the callback stops the sender partway, so the test can act while the
                // transfer is surely unfinished. The loop blocks the thread that reports progress,
                // and the test's own thread must set releaseHeldSend to end it.
                heldSendStarted = true;
                while (!releaseHeldSend)
                    QThread::msleep(5);
            });
        const auto prompt = awaitConsent();
        if (!prompt)
            return std::nullopt;
        alice->control.respondToConsent(prompt->id, true, inbox());
        if (!test::waitUntil([&] { return heldSendStarted.load(); }))
            return std::nullopt;
        return future;
    }
    // The peer whose request Alice is still settling, or nothing. Tests wait for it to clear
    // because the sender's future may finish before the receiver has tidied up.
    std::optional<QString> pendingIncoming()
    {
        std::optional<QString> pending;
        alice->transport.onExecutor([&] { pending = alice->transport.pendingIncomingPeerID(); });
        return pending;
    }

    QTemporaryDir folder;
    LoopbackRange range = LoopbackRange::ofThisProcess();
    // Declared before the clients, so it is destroyed after them and their connections still have
    // a relay when they stop.
    TransferRelay relay { range.relayAddress() };
    QList<AppEvent> events;
    // Declared after the events its callback appends to, so it is destroyed before them.
    EventBus::Subscription subscription;
    std::unique_ptr<Client> alice;
    std::unique_ptr<Client> bob;
    std::atomic<bool> heldSendStarted = false;
    std::atomic<bool> releaseHeldSend = false;
};

} // namespace

TEST_F(TransferRequestsTest, AcceptedFileCrossesUnderAFreeNameWithTheAnswersInOrder)
{
    connect();
    // 614417 bytes, chosen with 17 left over so that the size is not a round number of kilobytes.
    const QByteArray bytes = sentPattern(600 * 1024 + 17);
    // Takes the offered name beforehand, so the arriving file has to land as "report (1).pdf"
    // beside it.
    QFile existing(QDir(inbox()).filePath("report.pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    existing.close();

    std::atomic<int> progressReports = 0;
    const auto future = bob->requests.requestSend(
        aliceAsPeer(), outgoing("report.pdf", bytes), false, [&](const TransferProgress&) { ++progressReports; });
    const auto prompt = awaitConsent();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->sender, "bob");
    EXPECT_EQ(prompt->filename, "report.pdf");
    EXPECT_EQ(prompt->size, bytes.size());
    // The question brings the window forward once, before any answer is given.
    EXPECT_EQ(alice->activation.calls, 1);
    alice->control.respondToConsent(prompt->id, true, inbox());

    ASSERT_TRUE(finished(future));
    EXPECT_TRUE(future.result().has_value()) << future.result().error().description().toStdString();
    // The whole conversation from Alice to Bob, in order: the request is acknowledged, then
    // accepted, and only then is Bob told that she is ready.
    EXPECT_EQ(payloadsTo(relay.framesFrom("ab12"), "cd34"),
        (QStringList { "STATUS: QUEUED", "QKD_RESPONSE: Y", "READY_TO_RECEIVE" }));
    QFile landed(QDir(inbox()).filePath("report (1).pdf"));
    // The notification is waited for before the file is read, because Bob's future says only that
    // his side is done. It names the file as stored, whereas Bob's names it as offered.
    ASSERT_TRUE(test::waitUntil([&] { return hasNotification(Severity::success, "Received report (1).pdf."); }));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), bytes);
    EXPECT_TRUE(hasNotification(Severity::success, "Sent report.pdf to alice."));
    EXPECT_GE(progressReports, 1);
    EXPECT_TRUE(test::waitUntil([&] { return !pendingIncoming(); }));
    ASSERT_TRUE(test::waitUntil([&] { return count<AppEvents::transferSent>() == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return count<AppEvents::transferReceived>() == 1; }));
}

// Qt reads a path that starts with ':' as one of its resources; the offered name is still a file in the folder.
TEST_F(TransferRequestsTest, AFileWhoseNameStartsWithAColonLandsInTheChosenFolder)
{
    connect();
    const QByteArray bytes = sentPattern(1000);
    // Joined as plain text, which keeps a folder in front of the colon; the path as a whole does
    // not start with ':'.
    const QString source = folder.path() + "/:notes.txt";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const auto future = bob->requests.requestSend(aliceAsPeer(), source, false, {});
    const auto prompt = awaitConsent();
    ASSERT_TRUE(prompt);
    alice->control.respondToConsent(prompt->id, true, inbox());
    ASSERT_TRUE(finished(future));
    EXPECT_TRUE(future.result().has_value()) << future.result().error().description().toStdString();
    EXPECT_EQ(test::fileContents(inbox() + "/:notes.txt", "<missing>"), bytes);
    // Opening the bare name would have put the file relative to the working directory instead of
    // the inbox.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/:notes.txt"));
}

TEST_F(TransferRequestsTest, ADeclinedOrUnansweredOrFolderlessQuestionRefusesTheSender)
{
    // The three endings look alike to the sender: each one sends the same refusal, including a yes
    // that names no folder to save into.
    enum class Ending { declined, expired, acceptedWithoutFolder };
    for (const Ending ending : { Ending::declined, Ending::expired, Ending::acceptedWithoutFolder }) {
        SCOPED_TRACE(int(ending));
        // Each round starts with a relay that has no connections and an empty event list, so that
        // awaitConsent() finds this round's question.
        relay.shutDown();
        ASSERT_TRUE(relay.listen());
        events.clear();
        QKDControl::Timings timings;
        // Only the expiring round gets a short wait; 60 s keeps the question open while the other
        // two are answered.
        timings.consent = ending == Ending::expired ? 300ms : 60s;
        connect(timings);
        // The relay keeps the frames of earlier rounds.
        const qsizetype earlier = relay.framesFrom("ab12").size();
        // Skips the frames counted before this round's request, so each round expects exactly two
        // answers.
        const auto answers = [&] { return payloadsTo(relay.framesFrom("ab12").mid(earlier), "cd34"); };
        const auto future = bob->requests.requestSend(aliceAsPeer(), outgoing("notes.txt", "four"), false);
        const auto prompt = awaitConsent();
        ASSERT_TRUE(prompt);
        if (ending == Ending::declined)
            alice->control.respondToConsent(prompt->id, false, std::nullopt);
        if (ending == Ending::acceptedWithoutFolder)
            alice->control.respondToConsent(prompt->id, true, std::nullopt);

        ASSERT_TRUE(finished(future));
        EXPECT_EQ(refusal(future), QKDControlError::Code::refused);
        EXPECT_TRUE(test::waitUntil([&] { return answers().size() == 2; }));
        EXPECT_EQ(answers(), (QStringList { "STATUS: QUEUED", "QKD_RESPONSE: N" }));
        // Only a question that ran out is announced as expired; one that was answered is not.
        EXPECT_EQ(count<AppEvents::transferConsentExpired>(), ending == Ending::expired ? 1 : 0);
        EXPECT_TRUE(test::waitUntil([&] { return !pendingIncoming(); }));
        // An answer after the outcome changes nothing.
        alice->control.respondToConsent(prompt->id, true, inbox());
        // An empty function on the executor works as a barrier: the late answer has been dealt
        // with before the answers are counted again.
        alice->transport.onExecutor([] {});
        EXPECT_EQ(answers().size(), 2);
        alice.reset();
        bob.reset();
    }
}

TEST_F(TransferRequestsTest, TheSendersAbortWithdrawsTheOpenQuestionWithoutAnAnswer)
{
    connect();
    const auto future = bob->requests.requestSend(aliceAsPeer(), outgoing("plan.odt", "plan"), false);
    const auto prompt = awaitConsent();
    ASSERT_TRUE(prompt);
    bob->requests.cancelPendingSend();

    ASSERT_TRUE(finished(future));
    // The sender's own withdrawal reads as interrupted, which keeps it apart from a refusal by the
    // other side.
    EXPECT_EQ(refusal(future), QKDControlError::Code::interrupted);
    EXPECT_TRUE(test::waitUntil([&] { return payloadsTo(relay.framesFrom("cd34"), "ab12").contains("ABORT"); }));
    EXPECT_TRUE(test::waitUntil([&] { return !pendingIncoming(); }));
    // Accepting a withdrawn question must send nothing, so Alice's only message stays "STATUS:
    // QUEUED" and no file appears.
    alice->control.respondToConsent(prompt->id, true, inbox());
    alice->transport.onExecutor([] {});
    EXPECT_EQ(payloadsTo(relay.framesFrom("ab12"), "cd34"), QStringList { "STATUS: QUEUED" });
    EXPECT_FALSE(QFile::exists(QDir(inbox()).filePath("plan.odt")));
}

TEST_F(TransferRequestsTest, CancellingDuringTheBytesEndsBothSidesWithoutAnError)
{
    // Both directions must end alike: the sender's future says interrupted, the receiver keeps no
    // file, and no error is shown for a cancellation somebody asked for.
    for (const bool senderCancels : { true, false }) {
        SCOPED_TRACE(senderCancels ? "sender cancels" : "receiver cancels");
        relay.shutDown();
        ASSERT_TRUE(relay.listen());
        events.clear();
        connect();
        const auto held = startHeldSend();
        ASSERT_TRUE(held);
        const auto& future = *held;

        (senderCancels ? bob : alice)->requests.cancelActiveTransfer();
        // The other side has handled the ABORT, and the canceller its own cancellation, before bytes move on.
        Client& other = senderCancels ? *alice : *bob;
        // The abort event names the peer as the side that did not cancel sees it: when Bob
        // cancels, Alice's event says "bob".
        const QString otherSees = senderCancels ? "bob" : "alice";
        EXPECT_TRUE(test::waitUntil([&] {
            return std::any_of(events.begin(), events.end(), [&](const AppEvent& event) {
                const auto* aborted = std::get_if<AppEvents::transferAborted>(&event);
                return aborted && aborted->peer == otherSees;
            });
        }));
        other.transport.onExecutor([] {});
        (senderCancels ? bob : alice)->transport.onExecutor([] {});
        // Released only after both executors have been passed, so the sender resumes with the
        // cancellation already known. Released earlier, the transfer might go on before the abort
        // arrived.
        releaseHeldSend = true;

        ASSERT_TRUE(finished(future));
        EXPECT_EQ(refusal(future), QKDControlError::Code::interrupted);
        EXPECT_TRUE(test::waitUntil([&] { return !pendingIncoming(); }));
        EXPECT_FALSE(hasNotification(Severity::error, "Could not receive big.iso: The transfer was cancelled."));
        EXPECT_FALSE(QFile::exists(QDir(inbox()).filePath("big.iso")));
        alice.reset();
        bob.reset();
    }
}

// The receiver's workers end after its request flows have gone (the control outlives them); their last word
// must not reach the flows.
TEST_F(TransferRequestsTest, AReceiverGoingAwayDuringTheBytesLeavesNoPartOfTheFile)
{
    connect();
    const auto held = startHeldSend();
    ASSERT_TRUE(held);
    const auto& future = *held;

    // Hidden files are listed too, so a leftover under a dotted name would also be found.
    const auto inboxEntries = [&] { return QDir(inbox()).entryList(QDir::Files | QDir::Hidden); };
    // Shows that the transfer really is underway, with its bytes in a ".part" file; without this
    // the empty inbox below would prove nothing.
    ASSERT_EQ(inboxEntries(), QStringList { "big.iso.part" });
    alice.reset();
    EXPECT_EQ(inboxEntries(), QStringList());
    // The sender would wait out its data timeouts for the receiver that went.
    releaseHeldSend = true;
    // Comes after the release, since the sender's callback has to return before the send can
    // finish.
    bob->requests.cancelActiveTransfer();
    ASSERT_TRUE(finished(future));
    EXPECT_EQ(refusal(future), QKDControlError::Code::interrupted);
}

TEST_F(TransferRequestsTest, ParkedRequestsEndOnceWhenReplacedExpiredOrTheRelayStops)
{
    QList<std::function<void()>> expiries; // in the order the requests were parked
    TransferRequests::Timings timings;
    // Replaces the real timer by collecting the expiry functions, so the test runs them by hand
    // instead of waiting 600 s, and checks that this is the wait asked for.
    timings.schedule = [&](std::chrono::milliseconds wait, std::function<void()> expire) {
        EXPECT_EQ(wait, 600s);
        expiries.append(std::move(expire));
    };
    connect({}, timings);
    const auto first = bob->requests.requestSend(aliceAsPeer(), outgoing("a.txt", "a"), false);
    // A second request replaces the one still waiting: the first ends as interrupted, although
    // nobody cancelled it.
    const auto second = bob->requests.requestSend(aliceAsPeer(), outgoing("b.txt", "b"), false);
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(refusal(first), QKDControlError::Code::interrupted);
    // Expiries run on Bob's executor, and onExecutor returns after the function, so the check of
    // the second future sees the effect of the first expiry.
    bob->transport.onExecutor([&] {
        ASSERT_EQ(expiries.size(), 2);
        expiries[0]();
    });
    // The first request's expiry spares the later one, which keeps its own.
    EXPECT_FALSE(second.isFinished());
    bob->transport.onExecutor([&] { expiries[1](); });
    ASSERT_TRUE(finished(second));
    // A request that ran out reads as unreachable, unlike the replaced one, which was interrupted.
    EXPECT_EQ(refusal(second), QKDControlError::Code::unreachable);

    // Appears in neither user list, so the request stays parked until the transport stops.
    // Client's destructor calls stop() once more later.
    const TransferPeer nobody { "ZZ-99", "zed", "", "127.0.0.9", false, true };
    const auto parked = bob->requests.requestSend(nobody, outgoing("p.txt", "p"), false);
    bob->transport.stop();
    ASSERT_TRUE(finished(parked));
    EXPECT_EQ(refusal(parked), QKDControlError::Code::unreachable);
}

TEST_F(TransferRequestsTest, AReadyNamingAnotherPeerStartsNothing)
{
    connect();
    const auto future = bob->requests.requestSend(aliceAsPeer(), outgoing("c.txt", "c"), false);
    // The question at Alice shows that Bob's request is out and waiting for her, which is the
    // state in which a READY could start a transfer.
    ASSERT_TRUE(awaitConsent());
    // Bob waits for "ab12", but this READY says it comes from "ef56" and must not release the
    // bytes.
    relay.inject("cd34", { { "payload", "READY_TO_RECEIVE" }, { "from", "ef56" } });
    // Answered after the READY on the same socket, so the READY has been handled by then.
    relay.inject("cd34", { { "request_type", "get_user_data" }, { "command_id", "c1" } });
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<QJsonObject> frames = relay.framesFrom("cd34");
        return std::any_of(
            frames.begin(), frames.end(), [](const QJsonObject& frame) { return frame.value("command_id") == "c1"; });
    }));
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(count<AppEvents::transferActive>(), 0);
    // Ends the request that is still waiting, so that its future finishes within the test.
    bob->requests.cancelPendingSend();
    ASSERT_TRUE(finished(future));
}

TEST_F(TransferRequestsTest, QKDKeyedAndUnsafeRequestsAreRefusedWithoutAQuestion)
{
    connect();
    // Removes the stored value so that the test does not start from what an earlier one left
    // there.
    Preferences::remove("qkd.refused");
    const auto prompt = [](const QString& from, const QJsonValue& filename, const QJsonValue& qkd) {
        QJsonObject meta { { "size", "12" }, { "qkd_transfer", qkd } };
        if (!filename.isUndefined())
            meta.insert("filename", filename);
        return QJsonObject { { "payload", "QKD_PROMPT" }, { "from", from }, { "meta", meta } };
    };
    // Collects answers to whichever target, because the prompts spell their sender in different
    // ways. Frames without a target_id are passed over.
    const auto answers = [&] {
        QStringList payloads;
        for (const QJsonObject& frame : relay.framesFrom("ab12")) {
            if (frame.contains("target_id"))
                payloads.append(frame.value("payload").toString());
        }
        return payloads;
    };
    // One at a time: a repeat from a sender whose request is still being settled is ignored.
    const QList<QJsonObject> prompts { prompt("ef-56", "secret.bin", "TRUE"), prompt("EF56", "secret.bin", "true"),
        prompt("ef56", "../../.bashrc", "False") };
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        relay.inject("ab12", prompts[i]);
        // After prompt i there must be i + 1 answers, and the request must be cleared before the
        // next prompt goes in.
        ASSERT_TRUE(test::waitUntil([&] { return answers().size() == i + 1; }));
        ASSERT_TRUE(test::waitUntil([&] { return !pendingIncoming(); }));
    }
    EXPECT_EQ(answers(), (QStringList { "QKD_RESPONSE: N", "QKD_RESPONSE: N", "QKD_RESPONSE: N" }));
    EXPECT_EQ(count<AppEvents::transferConsentRequest>(), 0);
    qsizetype warnings = 0;
    for (const NotificationRecord& record : alice->told.all())
        warnings += record.message
            == "ef-56 tried to send secret.bin with QKD, which this computer cannot receive yet. Ask them to send it "
               "without QKD.";
    // Two QKD prompts arrive, yet this text is told once, with the sender spelled as in the first
    // prompt.
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(pendingIncoming());
}

TEST_F(TransferRequestsTest, AFileCrossesFromAClientInAnotherProcess)
{
    connect();
    const QByteArray bytes = sentPattern(300 * 1024 + 3);
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Gives the other process its own data folder inside the temporary one, so the two do not
    // share stored state.
    environment.insert("ZARVO_VPN_DATA", folder.filePath("peer-data"));
    peer.setProcessEnvironment(environment);
    peer.start(test::binDirectory() + "/transfer_test_peer",
        { "--name", "EF-56", "--address", range.tunnelAddress(9), "--file", outgoing("minutes.txt", bytes), "--to",
            "AB-12", "--to-address", range.tunnelAddress(7) });
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections("EF-56") == 1; }));
    relay.sendUsers("ab12", { connectedUser("EF-56", "eve", "127.0.0.1") });
    relay.sendUsers("ef56", { connectedUser("AB-12", "alice", range.tunnelAddress(7)) });

    const auto prompt = awaitConsent();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->sender, "eve");
    alice->control.respondToConsent(prompt->id, true, inbox());
    // The peer's output is read after it has exited, when its one line of result is complete.
    ASSERT_TRUE(test::waitUntil([&] { return peer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(peer.readAllStandardOutput().trimmed(), "result ok");
    QFile landed(QDir(inbox()).filePath("minutes.txt"));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), bytes);
    EXPECT_EQ(payloadsTo(relay.framesFrom("ab12"), "ef56"),
        (QStringList { "STATUS: QUEUED", "QKD_RESPONSE: Y", "READY_TO_RECEIVE" }));
}
