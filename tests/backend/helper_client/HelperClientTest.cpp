// The helper client against a scripted helper on a real socket; calls run on worker threads while the
// test's main thread serves the socket.

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ScriptedHelperServer.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

class FakeRegistration final : public HelperRegistration
{
public:
    HelperRegistrationStatus status() const override { return currentStatus; }
    std::expected<void, HelperRegistrationError> registerService() override
    {
        ++registrations;
        if (registerFailure)
            return std::unexpected(*registerFailure);
        return {};
    }
    std::expected<void, HelperRegistrationError> openApprovalSettings() override
    {
        ++approvalsOpened;
        if (approvalFailure)
            return std::unexpected(*approvalFailure);
        return {};
    }

    HelperRegistrationStatus currentStatus = HelperRegistrationStatus::Enabled;
    std::optional<HelperRegistrationError> registerFailure;
    std::optional<HelperRegistrationError> approvalFailure;
    std::atomic<int> registrations = 0;
    std::atomic<int> approvalsOpened = 0;
};

// Runs the job on a worker thread and serves the event loop until it is done.
template <typename Job> auto offMainThread(Job job, std::chrono::milliseconds limit = 60s)
{
    auto future = std::async(std::launch::async, std::move(job));
    EXPECT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, limit));
    return future.get();
}

QString errorLogText()
{
    Log::waitForPendingWrites();
    return Files::lastLines(AppPaths::errorLogFile(), 200).join('\n');
}

class HelperClientTest : public ::testing::Test
{
protected:
    HelperClient makeClient(const QString& socketPath)
    {
        return HelperClient(HelperClient::Settings { socketPath, {}, m_registration });
    }

    std::shared_ptr<FakeRegistration> m_registration = std::make_shared<FakeRegistration>();
};

TEST_F(HelperClientTest, RefusesCallsOnTheMainThreadWithoutConnecting)
{
    ScriptedHelperServer server(ScriptedHelperServer::versioned(helperProtocolVersion, false));
    HelperClient client = makeClient(server.socketPath());
    const auto result = client.ping();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), HelperError::refused("main_thread"));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(errorLogText().contains(
        "Refused a helper call on the main thread; it would have frozen the UI for up to 5s\n    "));
}

TEST_F(HelperClientTest, ReadsPingAndStatusReplies)
{
    ScriptedHelperServer server([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::ping)
            return HelperReply { 0, "09\t" };
        if (call.method == HelperMethod::openVPNStatus)
            return HelperReply { 0, "running|1194|4242" };
        if (call.method == HelperMethod::wazuhStatus)
            return HelperReply { 0, "[1, 2]" };
        return HelperReply { 1, "symlink_redirect" };
    });
    HelperClient client = makeClient(server.socketPath());
    EXPECT_EQ(offMainThread([&] { return client.ping(); }), 9);
    EXPECT_EQ(offMainThread([&] { return client.status(); }), (HelperTunnelStatus { true, 1194, 4242 }));
    EXPECT_FALSE(offMainThread([&] { return client.wazuhStatus(); }).has_value());
    const auto refused = offMainThread([&] { return client.installPackage("/x"); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "The VPN connection could not be started (symlink_redirect).");
    // One cached connection served all four calls.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HelperClientTest, ACallWithoutReplyTimesOutAndKeepsTheConnection)
{
    ScriptedHelperServer server([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::ping)
            return std::nullopt;
        return HelperReply { 0, "stopped|0|0" };
    });
    HelperClient client = makeClient(server.socketPath());
    const auto result = offMainThread([&] { return client.ping(); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), HelperError::refused("helper_timeout"));
    EXPECT_EQ(offMainThread([&] { return client.status(); }), HelperTunnelStatus {});
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HelperClientTest, AHelperThatDropsTheCallIsNotRunningAndTheNextCallReconnects)
{
    ScriptedHelperServer server([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::forceReset)
            return HelperReply { -1, {} };
        return HelperReply { 0, QString::number(helperProtocolVersion) };
    });
    HelperClient client = makeClient(server.socketPath());
    const auto dropped = offMainThread([&] { return client.forceReset(); });
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error(), HelperError::notRunning());
    EXPECT_TRUE(waitUntil([&] { return offMainThread([&] { return client.ping(); }).has_value(); }));
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(HelperClientTest, AProgramAnUpgradeReplacedOpensNoNewConnection)
{
    ScriptedHelperServer server([](const HelperCall& call) -> std::optional<HelperReply> {
        if (call.method == HelperMethod::forceReset)
            return HelperReply { -1, {} };
        return HelperReply { 0, QString::number(helperProtocolVersion) };
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Stands in for /proc/self/exe, which the kernel points at "<path> (deleted)" once the file is replaced.
    const QString running = folder.path() + "/exe";
    ASSERT_TRUE(QFile::link("/usr/bin/ZarvoClient", running));
    HelperClient client(HelperClient::Settings { server.socketPath(), {}, m_registration, 1500ms, running });
    ASSERT_TRUE(offMainThread([&] { return client.ping(); }).has_value());

    // The upgrade replaces the program, then restarts the helper, which drops this client's connection.
    ASSERT_TRUE(QFile::remove(running));
    ASSERT_TRUE(QFile::link("/usr/bin/ZarvoClient (deleted)", running));
    EXPECT_EQ(offMainThread([&] { return client.forceReset(); }).error(), HelperError::notRunning());
    const auto refused = offMainThread([&] { return client.ping(); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), HelperError::permissionDenied());
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HelperClientTest, MapsSocketFailuresToTheirErrors)
{
    QTemporaryDir folder;
    // A socket file nobody listens on any more.
    const QString stale = folder.path() + "/stale.sock";
    ASSERT_TRUE(test::makeStaleSocket(stale));

    struct Case
    {
        const char* name;
        QString socketPath;
        HelperError expected;
    };
    const Case cases[] = {
        { "no socket", folder.path() + "/missing.sock", HelperError::notInstalled() },
        { "nobody listening", stale, HelperError::notRunning() },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HelperClient client = makeClient(testCase.socketPath);
        const auto result = offMainThread([&] { return client.ping(); });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), testCase.expected);
    }
}

TEST_F(HelperClientTest, InstalledMeansAMarkerFileExistsAndAvailableMeansItAnswers)
{
    QTemporaryDir folder;
    const QString marker = folder.path() + "/com.tessarivane.vpn.helper.service";
    HelperClient client(HelperClient::Settings { folder.path() + "/helper.sock", { marker }, m_registration });
    EXPECT_FALSE(client.isInstalled());
    QFile(marker).open(QIODevice::WriteOnly);
    EXPECT_TRUE(client.isInstalled());

    // The marker alone answers nothing: no helper listens on the socket.
    const auto answer = offMainThread([&] { return client.ping(); });
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(
        answer.error().description().startsWith(QStringLiteral("The Zarvo background service is not installed.")))
        << answer.error().description().toStdString();
}

TEST_F(HelperClientTest, RepairDoesNothingButPingWhenTheVersionMatches)
{
    ScriptedHelperServer server(ScriptedHelperServer::versioned(helperProtocolVersion, false));
    HelperClient client = makeClient(server.socketPath());
    const HelperRepair repair = offMainThread([&] { return client.repairIfOutOfDate(); });
    EXPECT_EQ(repair.outcome, HelperRepair::Outcome::upToDate);
    QCoreApplication::processEvents();
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received().front().method, HelperMethod::ping);
    EXPECT_EQ(m_registration->approvalsOpened, 0);
}

TEST_F(HelperClientTest, RepairRestartsAnOlderHelperAndPingsItAgain)
{
    ScriptedHelperServer server(ScriptedHelperServer::versioned(helperProtocolVersion - 1, true));
    HelperClient client = makeClient(server.socketPath());
    const HelperRepair repair = offMainThread([&] { return client.repairIfOutOfDate(); });
    EXPECT_EQ(repair.outcome, HelperRepair::Outcome::restarted);
    EXPECT_EQ(repair.version, helperProtocolVersion);
    EXPECT_EQ(repair.attempts, 1);
    QCoreApplication::processEvents();
    const QList<HelperMethod> expected { HelperMethod::ping, HelperMethod::restartForUpdate, HelperMethod::ping };
    QList<HelperMethod> methods;
    for (const auto& received : server.received())
        methods << received.method;
    EXPECT_EQ(methods, expected);
    EXPECT_GE(server.received().last().atMs - server.received()[1].atMs, 1400);
    EXPECT_EQ(m_registration->approvalsOpened, 0);
}

TEST_F(HelperClientTest, RepairPingsFourTimesApartThenAsksForApproval)
{
    ScriptedHelperServer server(ScriptedHelperServer::versioned(helperProtocolVersion - 1, false));
    HelperClient client = makeClient(server.socketPath());
    const HelperRepair repair = offMainThread([&] { return client.repairIfOutOfDate(); });
    EXPECT_EQ(repair.outcome, HelperRepair::Outcome::stillDown);
    EXPECT_EQ(repair.attempts, 4);
    QCoreApplication::processEvents();
    ASSERT_EQ(server.count(HelperMethod::ping), 5);
    EXPECT_EQ(server.count(HelperMethod::restartForUpdate), 1);
    for (qsizetype index = 3; index < server.received().size(); ++index) {
        EXPECT_GE(server.received()[index].atMs - server.received()[index - 1].atMs, 1400);
    }
    EXPECT_EQ(m_registration->approvalsOpened, 1);
    EXPECT_TRUE(repair.approvalPromptOpened);
    EXPECT_TRUE(
        errorLogText().contains("Helper did not come back after a restart request; sending the user to Login Items."));
}

TEST_F(HelperClientTest, RepairWithoutAnyHelperEndsInTheApprovalRequest)
{
    HelperClient client(
        HelperClient::Settings { QDir::tempPath() + "/zarvo-no-helper-here.sock", {}, m_registration, 10ms });
    EXPECT_TRUE(offMainThread([&] { return client.repairIfOutOfDate(); }).approvalPromptOpened);
    EXPECT_EQ(m_registration->approvalsOpened, 1);

    // Without pkexec no prompt opens, and the outcome says so.
    m_registration->approvalFailure = HelperRegistrationError { HelperRegistrationError::Code::noApprovalPrompt, {} };
    EXPECT_FALSE(offMainThread([&] { return client.repairIfOutOfDate(); }).approvalPromptOpened);
    EXPECT_TRUE(errorLogText().contains(
        "Could not ask for an administrator: no administrator prompt could open: pkexec is not installed"));
}

TEST_F(HelperClientTest, RepairStoppedWhileItWaitsEndsWithoutTheApprovalRequest)
{
    // A wait far longer than the test: only the stop can end it.
    HelperClient client(
        HelperClient::Settings { QDir::tempPath() + "/zarvo-no-helper-here.sock", {}, m_registration, 1h });
    std::stop_source stop;
    auto repair = std::async(std::launch::async, [&] { return client.repairIfOutOfDate(stop.get_token()); });
    stop.request_stop();
    EXPECT_TRUE(waitUntil([&] { return repair.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(repair.get().outcome, HelperRepair::Outcome::stillDown);
    EXPECT_EQ(m_registration->approvalsOpened, 0);
}

TEST_F(HelperClientTest, ConcurrentCallsShareOneConnectionAndGetTheirOwnReplies)
{
    ScriptedHelperServer server([](const HelperCall& call) -> std::optional<HelperReply> {
        return HelperReply { 0, "running|" + call.arguments.value("action").toString() + "|1" };
    });
    HelperClient client = makeClient(server.socketPath());
    std::vector<std::future<std::expected<QString, HelperError>>> calls;
    for (int index = 0; index < 16; ++index)
        calls.push_back(std::async(
            std::launch::async, [&client, index] { return client.containProcess(2, QString::number(index)); }));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(
            calls.begin(), calls.end(), [](auto& call) { return call.wait_for(0s) == std::future_status::ready; });
    }));
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(calls[index].get(), "running|" + QString::number(index) + "|1");
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HelperClientTest, ContainProcessSendsTheStartTimeOnlyWhenGiven)
{
    std::mutex lock;
    QList<QJsonObject> received;
    ScriptedHelperServer server([&](const HelperCall& call) -> std::optional<HelperReply> {
        std::lock_guard guard(lock);
        received.append(call.arguments);
        return HelperReply { 0, "7" };
    });
    HelperClient client = makeClient(server.socketPath());
    offMainThread([&] {
        EXPECT_EQ(client.containProcess(7, "suspend", 123456789012LL), "7");
        EXPECT_EQ(client.containProcess(7, "resume"), "7");
    });
    std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], (QJsonObject { { "pid", 7 }, { "action", "suspend" }, { "startTime", 123456789012.0 } }));
    EXPECT_EQ(received[1], (QJsonObject { { "pid", 7 }, { "action", "resume" } }));
}

TEST_F(HelperClientTest, InstallFollowsTheRegistrationStatus)
{
    ScriptedHelperServer server(ScriptedHelperServer::versioned(helperProtocolVersion, false));
    HelperClient client = makeClient(server.socketPath());

    m_registration->currentStatus = HelperRegistrationStatus::RequiresApproval;
    for (int press = 1; press <= 2; ++press) {
        const auto result = offMainThread([&] { return client.install(); });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().description(), "The VPN connection could not be started (helper_requires_approval).");
        EXPECT_EQ(m_registration->approvalsOpened, press);
    }
    m_registration->approvalFailure = HelperRegistrationError { HelperRegistrationError::Code::noApprovalPrompt, {} };
    const auto unprompted = offMainThread([&] { return client.install(); });
    ASSERT_FALSE(unprompted.has_value());
    EXPECT_EQ(unprompted.error().description(), "no administrator prompt could open: pkexec is not installed");

    m_registration->currentStatus = HelperRegistrationStatus::Enabled;
    const auto repaired = offMainThread([&] { return client.install(); });
    ASSERT_TRUE(repaired.has_value());
    EXPECT_FALSE(repaired->registered);
    ASSERT_TRUE(repaired->repair.has_value());
    EXPECT_EQ(repaired->repair->outcome, HelperRepair::Outcome::upToDate);
    EXPECT_EQ(repaired->repair->version, helperProtocolVersion);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count(HelperMethod::ping), 1);
    EXPECT_EQ(m_registration->registrations, 0);

    m_registration->currentStatus = HelperRegistrationStatus::NotFound;
    m_registration->registerFailure
        = HelperRegistrationError { HelperRegistrationError::Code::failed, "Access denied" };
    const auto failed = offMainThread([&] { return client.install(); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(), "Access denied");
    EXPECT_TRUE(errorLogText().contains("Helper registration failed: Access denied"));

    m_registration->currentStatus = HelperRegistrationStatus::NotRegistered;
    m_registration->registerFailure.reset();
    const auto registered = offMainThread([&] { return client.install(); });
    ASSERT_TRUE(registered.has_value());
    EXPECT_TRUE(registered->registered);
    EXPECT_FALSE(registered->repair.has_value());
    EXPECT_EQ(m_registration->registrations, 2);
}

TEST_F(HelperClientTest, UninstallIsTheHelpersOneCall)
{
    // The helper removes the endpoint agent and the package; the units go with the package.
    ScriptedHelperServer server([](const HelperCall&) { return std::optional<HelperReply>({ 0, "uninstalled" }); });
    HelperClient client = makeClient(server.socketPath());
    EXPECT_EQ(offMainThread([&] { return client.uninstall(); }), "uninstalled");
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].method, HelperMethod::uninstall);
    EXPECT_EQ(m_registration->registrations, 0);
}

} // namespace
} // namespace zarvo::test
