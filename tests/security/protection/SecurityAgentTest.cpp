// The agent manager against a scripted helper on a real socket; the agent's queue makes the calls while the
// test's main thread serves the socket.

#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "RecordingNotifier.h"
#include "ZarvoClient/Backend/Wiring/AgentNeighbours.h"

#include "ProtectionTestSupport.h"
#include "ScriptedHelperServer.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Security/Protection/AgentPackage.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const QString key = QStringLiteral("MDAxIGxhcHRvcCBhbnkgc2VjcmV0LWtleS12YWx1ZQ==");

class SecurityAgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::bootstrap();
        ASSERT_TRUE(m_folder.isValid());
        Preferences::setValue(SecurityAgent::unitFileKey, m_folder.path() + QStringLiteral("/wazuh-agent.service"));
        // An installation these tests set off finds no package host rather than the vendor's.
        Preferences::setValue(AgentPackage::hostSetting, QStringLiteral("127.0.0.1:1"));
        QFile::remove(SecurityAgentPreferences::filePath());
        for (const QString& log : { AppPaths::errorLogFile(), AppPaths::clientLogFile() })
            QFile::remove(log);
    }
    void TearDown() override
    {
        Preferences::remove(SecurityAgent::unitFileKey);
        Preferences::remove(AgentPackage::hostSetting);
    }

    void install() { ASSERT_TRUE(Files::writeBytes("[Unit]\n", SecurityAgent::unitFile())); }

    // Every call but ping, as "method argument".
    QStringList calls()
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    // Records the call and answers it with the scripted answer for its method (success "ok" by default).
    test::ScriptedHelperServer::Script script(std::function<std::optional<HelperReply>(const HelperCall&)> answer = {})
    {
        return [this, answer](const HelperCall& call) -> std::optional<HelperReply> {
            if (call.method == HelperMethod::ping)
                return HelperReply { 0, QString::number(helperProtocolVersion) };
            QString argument;
            for (const QJsonValue& value : call.arguments)
                argument += u' ' + value.toVariant().toString();
            {
                std::lock_guard guard(m_lock);
                m_calls.append(QString::fromLatin1(helperMethodInfo(call.method).name) + argument);
            }
            if (answer)
                if (std::optional<HelperReply> reply = answer(call))
                    return reply;
            return HelperReply { 0, "ok" };
        };
    }

    template <typename Job> auto offMainThread(Job job)
    {
        auto future = std::async(std::launch::async, std::move(job));
        EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 60s));
        return future.get();
    }

    // Serves the socket until the agent's queue has done what was queued.
    void drain(SecurityAgent& agent)
    {
        offMainThread([&] { agent.drain(); });
    }

    HelperClient client(const test::ScriptedHelperServer& server)
    {
        return HelperClient(HelperClient::Settings { server.socketPath(), {}, nullptr });
    }

    // A helper whose agent is installed but never running.
    struct NeverRunning
    {
        explicit NeverRunning(SecurityAgentTest& test)
            : server(test.script([](const HelperCall& call) -> std::optional<HelperReply> {
                if (call.method == HelperMethod::wazuhStatus)
                    return HelperReply { 0, R"({"installed":true,"running":false})" };
                return std::nullopt;
            }))
            , helper(test.client(server))
        {
        }
        test::ScriptedHelperServer server;
        HelperClient helper;
        HelperAgentControl agentHelper { helper };
        ClientAgentNetwork network;
    };

    QTemporaryDir m_folder;
    RecordingNotifier m_notifier;
    std::mutex m_lock;
    QStringList m_calls;
};

TEST_F(SecurityAgentTest, status_mapsTheHelperReply_andFallsBackToThePreferences)
{
    SecurityAgentPreferences preferences;
    preferences.manager = QStringLiteral("pref.example");
    preferences.agentName = QStringLiteral("pref-name");
    preferences.write();
    QString reply;
    test::ScriptedHelperServer server(script([&](const HelperCall&) { return HelperReply { 0, reply }; }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    const SecurityAgentStatus fallback { false, false, false, QStringLiteral("pref.example"), {},
        QStringLiteral("pref-name"), {} };

    EXPECT_EQ(offMainThread([&] { return agent.status(); }), fallback);
    EXPECT_TRUE(calls().isEmpty()) << "no helper call without the unit file";

    install();
    SecurityAgentStatus installedFallback = fallback;
    installedFallback.installed = true;
    struct Case
    {
        const char* reply;
        SecurityAgentStatus expected;
    };
    const Case cases[] {
        { "[true]", installedFallback },
        { "not json", installedFallback },
        { "{}", fallback },
        { R"({"installed":true,"running":true,"enrolled":true,"manager":"","agent_name":""})",
            { true, true, false, QStringLiteral("pref.example"), {}, QStringLiteral("pref-name"), {} } },
        { R"({"installed":true,"running":"yes","registered":true,"manager":"10.1.1.1","agent_id":"007",)"
          R"("agent_name":"laptop","version":"v4.14.5"})",
            { true, false, true, QStringLiteral("10.1.1.1"), QStringLiteral("007"), QStringLiteral("laptop"),
                QStringLiteral("v4.14.5") } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reply);
        reply = QString::fromUtf8(test.reply);
        EXPECT_EQ(offMainThread([&] { return agent.status(); }), test.expected);
    }
}

TEST_F(SecurityAgentTest, restartAndSwitch_answerWhatTheHelperSaid)
{
    test::ScriptedHelperServer server(script([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhService && call.arguments.value("action").toString() == "restart")
            return HelperReply { 0, "launchd_refused: started directly" };
        if (call.method == HelperMethod::wazuhService)
            return HelperReply { 1, "wazuh_not_installed" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });

    const auto absent = offMainThread([&] { return agent.setEnabled(false); });
    EXPECT_EQ(absent, std::unexpected(OperationError(OperationError::Code::notInstalled)));
    EXPECT_FALSE(SecurityAgentPreferences::read().enabled);
    EXPECT_TRUE(calls().isEmpty());

    install();
    EXPECT_EQ(offMainThread([&] { return agent.restart(); }), QStringLiteral("launchd_refused: started directly"));
    EXPECT_EQ(test::logLines(AppPaths::errorLogFile(), QStringLiteral("unsupervised")),
        QStringList { QStringLiteral("Security agent is running unsupervised: launchd_refused: started directly") });
    EXPECT_EQ(offMainThread([&] { return agent.setEnabled(false); }),
        std::unexpected(OperationError(Refusal::wazuhNotInstalled)));
    EXPECT_EQ(offMainThread([&] { return agent.setManager(QStringLiteral("bad host")); }),
        std::unexpected(OperationError(OperationError::Code::badRequest)));
}

TEST_F(SecurityAgentTest, preferenceSwitches_changeTheirOwnKey_andKeepEveryOtherAsStoredThen)
{
    test::ScriptedHelperServer server(script());
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    SecurityAgentPreferences stored;
    stored.enabled = false;
    stored.manager = QStringLiteral("tower.example");
    stored.agentName = QStringLiteral("laptop-7");
    stored.autoPointAtGateway = false;
    stored.write();

    // The settings page still holds the defaults it read earlier; none of them may come back.
    std::promise<SecurityAgentPreferences> answered;
    agent.setAutoInstall(false, [&](SecurityAgentPreferences record) { answered.set_value(record); });
    drain(agent);
    SecurityAgentPreferences expected = stored;
    expected.autoInstall = false;
    EXPECT_EQ(answered.get_future().get(), expected);
    EXPECT_EQ(SecurityAgentPreferences::read(), expected);

    EXPECT_EQ(offMainThread([&] { return agent.setEnabled(true); }),
        std::unexpected(OperationError(OperationError::Code::notInstalled)));
    expected.enabled = true;
    EXPECT_EQ(SecurityAgentPreferences::read(), expected);
}

TEST_F(SecurityAgentTest, pushedRegistration_pointsImportsAndRestarts_keepingThePushedManager)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    QString reportedManager;
    test::ScriptedHelperServer server(script([&](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhSetManager)
            reportedManager = call.arguments.value("address").toString();
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0,
                R"({"installed":true,"running":true,"registered":true,"manager":")" + reportedManager + "\"}" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });

    struct Case
    {
        const char* name;
        const char* pushed;
        QStringList expected;
    };
    const Case cases[] {
        { "with a manager address", " wazuh.acme.example ",
            { "wazuhSetManager wazuh.acme.example", "wazuhImportKey " + key, "wazuhStatus", "wazuhService restart",
                "wazuhStatus" } },
        { "with an unusable address, the stored one is kept", "wazuh acme",
            { "wazuhSetManager wazuh.acme.example", "wazuhImportKey " + key, "wazuhStatus", "wazuhService restart",
                "wazuhStatus" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_calls.clear();
        agent.applyEnrollment(u' ' + key + u'\n', QString::fromLatin1(test.pushed));
        drain(agent);
        EXPECT_EQ(calls(), test.expected);
    }
    EXPECT_EQ(SecurityAgentPreferences::read().manager, QStringLiteral("wazuh.acme.example"));

    // A blank key changes nothing.
    m_calls.clear();
    agent.applyEnrollment(QStringLiteral("  \n"), QStringLiteral("other.example"));
    drain(agent);
    EXPECT_TRUE(calls().isEmpty());

    // The key reaches neither a log nor a command line.
    Log::waitForPendingWrites();
    for (const QString& log : { AppPaths::errorLogFile(), AppPaths::clientLogFile() }) {
        EXPECT_FALSE(test::readFile(log).contains(key.toUtf8())) << qPrintable(log);
    }
    for (const ProcessFact& fact : ProcessTable::facts())
        EXPECT_FALSE(fact.arguments.join(u' ').contains(key)) << fact.pid;
}

TEST_F(SecurityAgentTest, aPushDuringAnImport_keepsTheNewerKeyForItsOwnRun)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    SecurityAgent* pushTo = nullptr;
    test::ScriptedHelperServer server(script([&](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhImportKey && call.arguments.value("key") == "key-1")
            pushTo->applyEnrollment(QStringLiteral("key-2"), QString());
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0, R"({"installed":true,"running":true,"manager":"tower.acme.example"})" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });
    pushTo = &agent;

    agent.applyEnrollment(QStringLiteral("key-1"), QString());
    ASSERT_TRUE(test::waitUntil([&] { return calls().filter(QStringLiteral("wazuhImportKey")).size() == 2; }));
    drain(agent);
    EXPECT_EQ(calls().filter(QStringLiteral("wazuhImportKey")),
        (QStringList { QStringLiteral("wazuhImportKey key-1"), QStringLiteral("wazuhImportKey key-2") }));
}

TEST_F(SecurityAgentTest, anAgentThatNeverStarts_getsFiveStartRequests_thenAWarning)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    NeverRunning never(*this);
    SecurityAgent agent({ never.agentHelper, never.network, [] { return std::nullopt; }, m_notifier });
    agent.setStartIntervals(20ms, 1ms);
    const QString warning = QStringLiteral("The endpoint security agent is installed but would not start.");

    agent.startWithRetries(QStringLiteral("client startup"));
    // A second sequence is not started while one runs.
    agent.startWithRetries(QStringLiteral("again"));
    const auto failed
        = [&] { return !test::logLines(AppPaths::errorLogFile(), QStringLiteral("did not start")).isEmpty(); };
    ASSERT_TRUE(test::waitUntil(failed, 60s));
    drain(agent);

    EXPECT_EQ(calls().filter(QStringLiteral("wazuhService")).size(), 5);
    EXPECT_EQ(test::logLines(AppPaths::errorLogFile(), QStringLiteral("did not start")),
        QStringList { QStringLiteral("Security agent did not start after 5 attempts: still_not_running") });
    EXPECT_EQ(test::logLines(AppPaths::clientLogFile(), QStringLiteral("Security agent:")).mid(0, 3),
        (QStringList { QStringLiteral("Security agent: starting (client startup); up to 5 attempts, 0s apart."),
            QStringLiteral("Security agent: not running after attempt 1 of 5; retrying in 0s."),
            QStringLiteral("Security agent: not running after attempt 2 of 5; retrying in 0s.") }));
    EXPECT_TRUE(m_notifier.all().value(0).message.startsWith(warning));
}

// Closing the client while an attempt waits for the agent to settle ends the wait: the pause is an hour here.
TEST_F(SecurityAgentTest, closingDuringTheSettlePause_endsTheWait_withoutAWarning)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    NeverRunning never(*this);
    auto agent = std::make_unique<SecurityAgent>(
        SecurityAgent::Dependencies { never.agentHelper, never.network, [] { return std::nullopt; }, m_notifier });
    agent->setStartIntervals(1h, 1h);

    agent->startWithRetries(QStringLiteral("client startup"));
    ASSERT_TRUE(test::waitUntil([&] { return !calls().filter(QStringLiteral("wazuhService")).isEmpty(); }, 60s));
    offMainThread([&] { agent.reset(); });

    EXPECT_EQ(calls().filter(QStringLiteral("wazuhService")).size(), 1);
    EXPECT_EQ(test::logLines(AppPaths::clientLogFile(), QStringLiteral("not followed up")),
        QStringList { QStringLiteral("Security agent: the client is closing; attempt 1 is not followed up.") });
    EXPECT_TRUE(m_notifier.all().isEmpty());
}

TEST_F(SecurityAgentTest, repointing_followsTheTowerOnlyWhenNoManagerIsStored_andOnceAfterAConnection)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    QString reportedManager = QStringLiteral("old.example");
    test::ScriptedHelperServer server(script([&](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhSetManager)
            reportedManager = call.arguments.value("address").toString();
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0, R"({"installed":true,"running":true,"manager":")" + reportedManager + "\"}" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });

    // Switching on re-points at the tower and sends no start request.
    EXPECT_EQ(offMainThread([&] { return agent.setEnabled(true); }), QStringLiteral("repointed"));
    EXPECT_EQ(calls(), (QStringList { "wazuhStatus", "wazuhSetManager tower.acme.example" }));

    // Pointed already: only the status is asked.
    m_calls.clear();
    EXPECT_EQ(offMainThread([&] { return agent.restart(); }), QStringLiteral("ok"));
    EXPECT_EQ(calls(), (QStringList { "wazuhStatus", "wazuhService restart" }));

    // A manager the user chose is kept rather than the tower.
    m_calls.clear();
    EXPECT_EQ(offMainThread([&] { return agent.setManager(QStringLiteral(" 10.9.8.7\n")); }), QStringLiteral("ok"));
    EXPECT_EQ(offMainThread([&] { return agent.restart(); }), QStringLiteral("ok"));
    EXPECT_EQ(calls(), (QStringList { "wazuhSetManager 10.9.8.7", "wazuhStatus", "wazuhService restart" }));

    // After a connection the agent follows the tower, once for the same host.
    m_calls.clear();
    agent.onVPNConnected();
    drain(agent);
    agent.onVPNConnected();
    drain(agent);
    EXPECT_EQ(calls().filter(QStringLiteral("wazuhSetManager")),
        QStringList { QStringLiteral("wazuhSetManager tower.acme.example") });

    SecurityAgentPreferences preferences = SecurityAgentPreferences::read();
    preferences.autoPointAtGateway = false;
    preferences.write();
    SecurityAgent unpointed(
        { agentHelper, agentNetwork, [] { return QStringLiteral("other.acme.example"); }, m_notifier });
    m_calls.clear();
    unpointed.onVPNConnected();
    drain(unpointed);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SecurityAgentTest, afterASessionEnded_theNextConnectionPointsTheAgentAgain)
{
    install();
    test::ScriptedHelperServer server(script());
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });
    const auto connectAndCountPointings = [&] {
        agent.onVPNConnected();
        drain(agent);
        return calls().filter(QStringLiteral("wazuhSetManager tower.acme.example")).size();
    };

    EXPECT_EQ(connectAndCountPointings(), 1);
    EXPECT_EQ(connectAndCountPointings(), 1) << "the same session's host is applied once";
    agent.forgetAppliedManager();
    EXPECT_EQ(connectAndCountPointings(), 2);
    EXPECT_EQ(calls().filter(QStringLiteral("wazuhService restart")).size(), 2);
}

TEST_F(SecurityAgentTest, switchingOnWhileAnotherSwitchIsStored_losesNeitherChange)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    install();
    // The agent reports another manager each time, so switching on always re-points and writes the manager.
    test::ScriptedHelperServer server(script([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0, R"({"installed":true,"running":true,"manager":"old.example"})" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SecurityAgentPreferences start;
        start.enabled = false;
        start.autoInstall = true;
        start.write();
        // Both sides at once: the switch from the settings page's thread, the other key on the agent's queue.
        auto switchedOn = std::async(std::launch::async, [&] { return agent.setEnabled(true); });
        agent.setAutoInstall(false);
        EXPECT_TRUE(test::waitUntil([&] { return switchedOn.wait_for(0s) == std::future_status::ready; }, 60s));
        EXPECT_EQ(switchedOn.get(), QStringLiteral("repointed"));
        drain(agent);
        const SecurityAgentPreferences stored = SecurityAgentPreferences::read();
        EXPECT_TRUE(stored.enabled);
        EXPECT_FALSE(stored.autoInstall);
        EXPECT_EQ(stored.manager, QStringLiteral("tower.acme.example"));
    }
}

TEST_F(SecurityAgentTest, aPushForAMissingAgent_warnsOrStoresTheManager_andKeepsTheKey)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    test::ScriptedHelperServer server(script([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0, R"({"installed":true,"running":true,"manager":"wazuh.acme.example"})" };
        return std::nullopt;
    }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return QStringLiteral("tower.acme.example"); }, m_notifier });
    const QString warning = QStringLiteral(
        "Your administrator enrolled this computer in endpoint monitoring, but the security agent is not installed. "
        "Install it from the Security page.");

    SecurityAgentPreferences preferences;
    preferences.autoInstall = false;
    preferences.write();
    agent.applyEnrollment(QStringLiteral("key-1"), QStringLiteral("wazuh.acme.example"));
    drain(agent);
    EXPECT_EQ(m_notifier.all().value(0).message, warning);
    EXPECT_TRUE(SecurityAgentPreferences::read().manager.isEmpty());

    preferences.autoInstall = true;
    preferences.write();
    agent.applyEnrollment(QStringLiteral("key-2"), QStringLiteral("wazuh.acme.example"));
    drain(agent);
    EXPECT_EQ(SecurityAgentPreferences::read().manager, QStringLiteral("wazuh.acme.example"));
    EXPECT_TRUE(calls().isEmpty());

    // Once the agent is there, the next push imports the newest key.
    install();
    agent.applyEnrollment(QStringLiteral("key-3"), QString());
    drain(agent);
    EXPECT_EQ(calls().filter(QStringLiteral("wazuhImportKey")), QStringList { QStringLiteral("wazuhImportKey key-3") });
}

} // namespace
} // namespace zarvo
