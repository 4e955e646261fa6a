// What a call allowed only its caller's own things finds when it acts, and that one user's questions to polkit
// keep no other user waiting: real openvpn, two users the test makes, python3-dbusmock's polkitd holding its
// answers on the test's private system bus.

#include "AuthorisationFixtures.h"
#include "FixtureProcess.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "ZarvoHelper/Core/NetworkReset.h"
#include "ZarvoHelper/Core/OpenVPNSupervisor.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zarvo::test {
namespace {

const QString openvpnProgram = QStringLiteral("/usr/sbin/openvpn");
// Enough for openvpn to start and wait on its management hold; it never reaches the address.
const QByteArray holdingProfile = "dev tun\nremote 192.0.2.1 1194\nproto udp\nnobind\n";

// Writes the file and hands it to the given user; any step that fails makes it false. The flush
// brings out write errors that buffering would hide until the file closes. Changing the owner
// needs root.
bool writeFileOf(const QString& path, const QByteArray& bytes, uid_t uid, gid_t gid)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// A process that ended but was not reaped still has its /proc entry, so the state letter decides.
// It is looked up after the last ')' because a command name may itself hold spaces or brackets:
// "4321 (openvpn) S 1" gives "S". An empty file means the process is gone.
bool isRunning(pid_t pid)
{
    const QByteArray stat = readFixtureFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The tunnel service's openvpn as the helper sees it: openvpn itself, run by root on a profile in the
// service's runtime folder, waiting on its management hold.
class TunnelServiceOpenVPN final
{
public:
    explicit TunnelServiceOpenVPN(const QString& runtimeFolder)
    {
        killWithTestProcess(m_process);
        const QString management = runtimeFolder + QStringLiteral("/management.sock");
        // A killed openvpn leaves its socket behind, and the next one uses the same folder.
        // Without the removal the wait below would take the old socket for a sign that the new
        // process is ready.
        QFile::remove(management);
        m_process.start(openvpnProgram,
            { QStringLiteral("--config"), runtimeFolder + QStringLiteral("/profile.conf"),
                QStringLiteral("--management"), management, QStringLiteral("unix"),
                QStringLiteral("--management-hold") });
        m_holding = m_process.waitForStarted() && waitUntil([&] { return QFile::exists(management); });
    }
    ~TunnelServiceOpenVPN()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    TunnelServiceOpenVPN(const TunnelServiceOpenVPN&) = delete;
    TunnelServiceOpenVPN& operator=(const TunnelServiceOpenVPN&) = delete;

    bool holding() const { return m_holding; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_holding = false;
};

// A stop concerns only the openvpn the supervisor runs, while a reset also reaches the tunnel
// service's.
enum class Act { stop, reset };
enum class Victim { helpersOpenVPN, tunnelServicesOpenVPN };

// These are also the method names sent to the helper by the table test with held questions, so
// they cannot be reworded just for the trace output.
const char* actName(Act act)
{
    return act == Act::stop ? "stopOpenVPN" : "forceReset";
}

const char* victimName(Victim victim)
{
    return victim == Victim::helpersOpenVPN ? "the helper's openvpn" : "the tunnel service's openvpn";
}

// The helper's acts on openvpn, made with the owner the call was allowed when it was decided, after another
// user's openvpn started.
class OwnerAtActTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs openvpn as root for users the test makes");
        ASSERT_TRUE(m_alice.made() && m_bob.made());
        ASSERT_TRUE(m_folder.isValid());
        // QTemporaryDir creates its folder for the owner alone; the test's users need to pass
        // through it to reach their own folders.
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
        m_settings.openvpnPrograms = { openvpnProgram };
        m_settings.stateFolder = m_folder.path() + QStringLiteral("/state");
        m_settings.tunnelRuntimeFolder = m_folder.path() + QStringLiteral("/tunnel-run");
        m_settings.userLogFolder = m_folder.path() + QStringLiteral("/user-logs");
        m_settings.secondLengthMs = 100;
        ASSERT_TRUE(QDir().mkpath(m_settings.tunnelRuntimeFolder));
        ASSERT_TRUE(
            writeFileOf(m_settings.tunnelRuntimeFolder + QStringLiteral("/profile.conf"), holdingProfile, 0, 0));
        const QString bobs = m_folder.path() + QStringLiteral("/bob");
        ASSERT_TRUE(QDir().mkpath(bobs));
        // Folder and profile belong to bob, matching the uid that startBobsHelperOpenVPN() gives
        // as the owner.
        ASSERT_EQ(::chown(QFile::encodeName(bobs).constData(), m_bob.uid(), m_bob.gid()), 0);
        ASSERT_TRUE(writeFileOf(bobProfile(), holdingProfile, m_bob.uid(), m_bob.gid()));
        m_supervisor = std::make_unique<OpenVPNSupervisor>(
            m_settings, std::make_shared<LimitedLog>(QStringLiteral("helper"), LimitedLog::Sink()));
    }

    QString bobProfile() const { return m_folder.path() + QStringLiteral("/bob/profile.ovpn"); }

    // Bob's openvpn as the helper runs it; its pid.
    pid_t startBobsHelperOpenVPN()
    {
        // A failed start is returned as 0, which the caller rejects with its check for a pid above
        // 0.
        const auto started = m_supervisor->start({ openvpnProgram, bobProfile(),
            m_folder.path() + QStringLiteral("/bob/openvpn.log"), {}, QStringLiteral("tun"), m_bob.uid() });
        return started ? m_supervisor->status().pid : 0;
    }

    // Runs either act with the limit decided beforehand: a uid confines it to that user's openvpn,
    // nullopt allows anyone's. What a successful stop returns is dropped, so that both acts answer
    // in the same type.
    std::expected<void, Refusal> act(Act act, std::optional<uid_t> onlyOwner)
    {
        if (act == Act::reset)
            return NetworkReset::run(m_settings, *m_supervisor, onlyOwner);
        if (const auto stopped = m_supervisor->stopOwnedBy(onlyOwner); !stopped)
            return std::unexpected(stopped.error());
        return {};
    }

    // Members are destroyed in reverse order: the supervisor goes before the folder it works in,
    // and the users are removed last.
    LocalUser m_alice { QStringLiteral("a") };
    LocalUser m_bob { QStringLiteral("b") };
    QTemporaryDir m_folder;
    HelperSettings m_settings;
    std::unique_ptr<OpenVPNSupervisor> m_supervisor;
};

// Each row starts a fresh openvpn that is not alice's, acts with a limit fixed beforehand, and
// compares both the answer and what is still running. For alice the victim must survive, whether
// the act is refused or simply does not concern it.
TEST_F(OwnerAtActTest, ACallAllowedItsCallersOwnLeavesAnotherUsersOpenVPNRunning_table)
{
    struct Case
    {
        Act act;
        Victim victim;
        bool administrator; // allowed anyone's: the act ends bob's openvpn
        // Kept apart from whether the victim survives: alice's stop beside the tunnel service's
        // openvpn succeeds, yet ends nothing.
        bool refused;
    };
    const Case cases[] = {
        { Act::stop, Victim::helpersOpenVPN, false, true },
        // The helper's stop never reaches the tunnel service's openvpn.
        { Act::stop, Victim::tunnelServicesOpenVPN, false, false },
        { Act::reset, Victim::helpersOpenVPN, false, true },
        { Act::reset, Victim::tunnelServicesOpenVPN, false, true },
        { Act::stop, Victim::helpersOpenVPN, true, false },
        { Act::reset, Victim::helpersOpenVPN, true, false },
        { Act::reset, Victim::tunnelServicesOpenVPN, true, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(actName(testCase.act)) + " on " + victimName(testCase.victim)
            + (testCase.administrator ? " by an administrator" : " by another user"));
        // Decided when nothing of bob's ran; bob's openvpn starts before the act.
        const std::optional<uid_t> onlyOwner
            = testCase.administrator ? std::nullopt : std::optional<uid_t>(m_alice.uid());
        // Declared inside the loop, so the tunnel service's openvpn is killed at the end of its
        // own row and cannot be met by the next.
        std::unique_ptr<TunnelServiceOpenVPN> tunnelService;
        pid_t victim = 0;
        if (testCase.victim == Victim::helpersOpenVPN) {
            victim = startBobsHelperOpenVPN();
        } else {
            tunnelService = std::make_unique<TunnelServiceOpenVPN>(m_settings.tunnelRuntimeFolder);
            ASSERT_TRUE(tunnelService->holding()) << tunnelService->process().readAll().toStdString();
            victim = static_cast<pid_t>(tunnelService->process().processId());
        }
        ASSERT_GT(victim, 0);
        ASSERT_TRUE(isRunning(victim));

        const auto outcome = act(testCase.act, onlyOwner);
        EXPECT_EQ(outcome.has_value(), !testCase.refused);
        if (!outcome) {
            EXPECT_EQ(outcome.error(), Refusal::notAuthorized);
        }
        // This holds because no administrator row pairs a stop with the tunnel service's openvpn.
        // Such a row would succeed and leave the process running, so it would need an expectation
        // of its own.
        const bool ended = testCase.administrator;
        if (tunnelService) {
            // That openvpn is a child of the test, so waiting also reaps it. An expected end gets
            // up to 20 seconds; where none is expected, the zero wait returns at once.
            EXPECT_EQ(tunnelService->process().waitForFinished(ended ? 20000 : 0), ended);
        } else {
            // Asks both the supervisor and /proc, so a supervisor that merely forgot a living
            // process would not pass.
            EXPECT_EQ(m_supervisor->isRunning(), !ended);
            EXPECT_EQ(isRunning(victim), !ended);
        }
        // Ends what a refused act left running, so the next row can start bob's openvpn again.
        m_supervisor->stop();
    }
}

// A real helper whose polkit holds every question until the test releases them.
class HeldQuestionsTest : public ::testing::Test
{
protected:
    // Polkit is told to hold questions before the helper starts, so none can be answered ahead of
    // the test's release. The cancellation method is added here too, since a client may go away
    // while its question is held.
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the test makes users and runs the helper's clients as them");
        ASSERT_TRUE(m_alice.made() && m_bob.made());
        ASSERT_TRUE(m_daemon.addDataRoot(m_alice.uid(), m_alice.gid()));
        ASSERT_TRUE(m_daemon.addDataRoot(m_bob.uid(), m_bob.gid()));
        ASSERT_TRUE(m_polkit.started());
        ASSERT_TRUE(m_polkit.hold(true));
        ASSERT_TRUE(m_polkit.acceptCancellations());
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
        m_client = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    }

    // Builds the client's command line, with the call's arguments as one compact JSON string. Both
    // call() and callLater() use it, so a call has the same form whether or not the test waits for
    // it.
    QStringList rawArguments(const char* method, const QJsonObject& arguments) const
    {
        return { m_daemon.socketPath(), QStringLiteral("raw"), QLatin1String(method),
            QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) };
    }

    // Returns only with the client's answer, so it is for calls expected to be answered while
    // polkit is holding; others go through callLater().
    QJsonObject call(const char* method, const QJsonObject& arguments, const LocalUser& user)
    {
        return runHelperClient(m_client, rawArguments(method, arguments), user.uid());
    }

    // A call whose answer may wait: the client runs on while the test goes on.
    std::unique_ptr<ProcessAs> callLater(const char* method, const QJsonObject& arguments, const LocalUser& user)
    {
        // The result owns the client and kills it when dropped, so it must be kept until the
        // answer has been read.
        return std::make_unique<ProcessAs>(user.uid(), user.gid(), m_client, rawArguments(method, arguments));
    }

    // Reading empties the process's output, so an answer can be taken once, after the client has
    // ended. Output that is not a JSON object gives an empty object, and comparing its message
    // then fails.
    static QJsonObject answerOf(ProcessAs& client)
    {
        return QJsonDocument::fromJson(client.process().readAllStandardOutput().trimmed()).object();
    }

    // Eight questions of alice's about root's process: the first two wait for polkit, the others are refused
    // at once. Answers the two that wait, once polkit holds them: a release frees only what it holds already.
    std::vector<std::unique_ptr<ProcessAs>> holdEightQuestions(qint64 rootsPid)
    {
        // The opening quote is part of the search: without it each 'CancelCheckAuthorization' in
        // the log would be counted as a question as well.
        const auto asked = [&] { return m_polkit.calls().count(QStringLiteral("'CheckAuthorization'")); };
        // The mock's log keeps growing over a test, and the table test comes here four times, so
        // only the increase counts.
        const qsizetype askedBefore = asked();
        std::vector<std::unique_ptr<ProcessAs>> questions;
        for (int index = 0; index < 8; ++index)
            questions.push_back(callLater("containProcess", { { "pid", rootsPid }, { "action", "kill" } }, m_alice));
        std::vector<std::unique_ptr<ProcessAs>> held;
        const auto finished = [&] {
            return std::count_if(questions.cbegin(), questions.cend(),
                [](const auto& question) { return question->process().state() == QProcess::NotRunning; });
        };
        // Of eight questions two may wait, so 8 - 2 = 6 clients must end by themselves while
        // polkit still holds its answers.
        EXPECT_TRUE(waitUntil([&] { return finished() == 6; })) << finished();
        for (auto& question : questions) {
            if (question->process().state() != QProcess::NotRunning) {
                // Moving leaves a null pointer in questions, so finished(), which looks into each
                // entry, must not be called after this loop.
                held.push_back(std::move(question));
                continue;
            }
            EXPECT_EQ(answerOf(*question).value("message").toString(), QStringLiteral("too_many_questions"));
        }
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // A caller that relies on both questions has to check the size itself.
        EXPECT_EQ(held.size(), 2u);
        EXPECT_TRUE(waitUntil([&] { return asked() == askedBefore + 2; })) << asked() - askedBefore;
        return held;
    }

    // The users come first so that they are removed last, after the helper and the polkit mock
    // have gone.
    LocalUser m_alice { QStringLiteral("a") };
    LocalUser m_bob { QStringLiteral("b") };
    PolkitMock m_polkit;
    HelperDaemonProcess m_daemon;
    QString m_client;
};

// Alice fills her two waiting places, then bob's call, her own next question, a cancellation and a
// release are checked in that order. The order matters: the cancellation uses up one held
// question, and the release answers the other.
TEST_F(HeldQuestionsTest, OneUsersHeldQuestionsKeepNoOtherUserWaitingAndTheirNextIsRefusedAtOnce)
{
    // Root's process is not alice's, so containing it needs polkit's answer; bob's process is his
    // own, so his call needs none. Both sleep far longer than the test's waits, so neither ends by
    // itself.
    ProcessAs roots(0, 0, QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    ProcessAs bobs(m_bob.uid(), m_bob.gid(), QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    auto held = holdEightQuestions(roots.pid());
    ASSERT_EQ(held.size(), 2u);

    // Bob's own call is answered while alice's questions wait.
    const QJsonObject bobsCall = call("containProcess", { { "pid", bobs.pid() }, { "action", "kill" } }, m_bob);
    // The default of -1 keeps an answer without a code from passing as the success code 0.
    EXPECT_EQ(bobsCall.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(bobsCall).toJson());
    // The answer alone would not show that the helper acted, so the process itself must end.
    EXPECT_TRUE(bobs.process().waitForFinished(20000));
    // Alice's next question is refused at once, in words.
    const QJsonObject next = call("containProcess", { { "pid", roots.pid() }, { "action", "kill" } }, m_alice);
    EXPECT_EQ(next.value("message").toString(), QStringLiteral("too_many_questions"));
    // The helper's error output arrives separately from its answer to the client, so the line may
    // come a little later.
    EXPECT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains(
            QStringLiteral("helper: refused containProcess for uid %1: too many questions waiting for an administrator")
                .arg(m_alice.uid()));
    }));

    // A question whose caller goes is cancelled with polkit, by the id it was asked with.
    held.back()->process().kill();
    // Once the client has ended its connection is closed, which is how the helper learns that
    // nobody waits for the answer.
    ASSERT_TRUE(held.back()->process().waitForFinished(20000));
    QString calls;
    EXPECT_TRUE(waitUntil([&] {
        calls = m_polkit.calls();
        return calls.contains(QStringLiteral("'CancelCheckAuthorization'"));
    })) << qPrintable(calls);
    // The pattern stops right before the id, which then runs up to the next single quote: from
    // 'CancelCheckAuthorization', [<'abc'> the code takes abc.
    const qsizetype cancelled = calls.indexOf(QStringLiteral("'CancelCheckAuthorization', [<'"));
    ASSERT_GE(cancelled, 0) << qPrintable(calls);
    const qsizetype idStart = cancelled + QStringLiteral("'CancelCheckAuthorization', [<'").size();
    const QString cancellationId = calls.mid(idStart, calls.indexOf(QLatin1Char('\''), idStart) - idStart);
    EXPECT_FALSE(cancellationId.isEmpty());
    // CheckAuthorization ends with its flags and the cancellation id, and flag 1 allows user
    // interaction. Finding the same id right after that flag ties the cancellation to a question
    // that was really asked.
    EXPECT_TRUE(calls.contains(QStringLiteral("<uint32 1>, <'%1'>").arg(cancellationId))) << qPrintable(calls);

    // Polkit refuses the one still held; root's process was never touched.
    ASSERT_TRUE(m_polkit.releaseHeld());
    // Only the front question is left, since the client of the back one was killed above. The mock
    // refuses by default, so a release answers it with a refusal.
    ASSERT_TRUE(held.front()->process().waitForFinished(20000));
    EXPECT_EQ(answerOf(*held.front()).value("message").toString(), QStringLiteral("not_authorized"));
    EXPECT_EQ(roots.process().state(), QProcess::Running);
}

// The attack that worked while questions held the helper's workers: alice's call decided while nothing of
// bob's ran, held behind her questions, acting once bob's tunnel was up.
TEST_F(HeldQuestionsTest, AResetOrStopDecidedBeforeAnotherUsersTunnelStartedLeavesIt_table)
{
    // Target of alice's questions in all four rounds; it must outlive every one of them.
    ProcessAs roots(0, 0, QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    const QString bobsRoot = m_daemon.dataRoot(m_bob.uid());
    ASSERT_TRUE(writeFileOf(bobsRoot + QStringLiteral("/profile.ovpn"), holdingProfile, m_bob.uid(), m_bob.gid()));
    const QString runtimeFolder = m_daemon.tunnelRuntimeFolder();
    ASSERT_TRUE(QDir().mkpath(runtimeFolder));
    ASSERT_TRUE(writeFileOf(runtimeFolder + QStringLiteral("/profile.conf"), holdingProfile, 0, 0));
    // Each round fills alice's waiting places again, sends her act, starts bob's or the tunnel
    // service's openvpn, and only then releases polkit. The openvpn must still run afterwards.
    for (const Act act : { Act::stop, Act::reset }) {
        for (const Victim victim : { Victim::helpersOpenVPN, Victim::tunnelServicesOpenVPN }) {
            SCOPED_TRACE(std::string(actName(act)) + " against " + victimName(victim));
            auto held = holdEightQuestions(roots.pid());
            // Sent without waiting for its answer, so the openvpn below can start while alice's
            // questions are still held.
            auto attack = callLater(actName(act), {}, m_alice);

            std::unique_ptr<TunnelServiceOpenVPN> tunnelService;
            if (victim == Victim::helpersOpenVPN) {
                // This waits for the answer, so it also shows that bob can start a tunnel while
                // alice's questions are held.
                const QJsonObject started = call("startOpenVPN",
                    { { "configPath", bobsRoot + "/profile.ovpn" }, { "logPath", bobsRoot + "/openvpn.log" },
                        { "device", "" }, { "devType", "tun" }, { "openvpnPath", openvpnProgram } },
                    m_bob);
                ASSERT_EQ(started.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(started).toJson());
            } else {
                tunnelService = std::make_unique<TunnelServiceOpenVPN>(runtimeFolder);
                ASSERT_TRUE(tunnelService->holding());
            }
            ASSERT_TRUE(m_polkit.releaseHeld());
            // Alice's answer is not compared, only awaited: her act must be over before the state
            // of the openvpn says anything.
            ASSERT_TRUE(attack->process().waitForFinished(30000));
            // Both clients must be done before the next round, which counts on alice having no
            // question waiting when it asks eight new ones.
            for (auto& question : held)
                EXPECT_TRUE(question->process().waitForFinished(20000));

            if (tunnelService) {
                EXPECT_EQ(tunnelService->process().state(), QProcess::Running);
            } else {
                // The message has three parts separated by '|', the state first and the process id
                // last. Bob asks, because the openvpn is his.
                const QStringList status
                    = call("openVPNStatus", {}, m_bob).value("message").toString().split(QLatin1Char('|'));
                ASSERT_EQ(status.size(), 3);
                EXPECT_EQ(status[0], QStringLiteral("running"));
                EXPECT_TRUE(isRunning(status[2].toInt()));
                // Shows that the owner can still stop what alice's act left alone, and clears the
                // way for the next round's start.
                EXPECT_EQ(call("stopOpenVPN", {}, m_bob).value("message").toString(), QStringLiteral("stopped"));
            }
        }
    }
    // Each held question asked to kill this process, so it still running means that no release let
    // one through.
    EXPECT_EQ(roots.process().state(), QProcess::Running);
}

} // namespace
} // namespace zarvo::test
