#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ClientLogText.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoTunnelProcess.h"

#include <QThread>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Kind = SystemExtensionOutcome::Kind;
using Code = SystemExtensionInstaller::InstallError::Code;

// Stands in for systemd, which does not run here: answers as told and counts what it was asked.
class ScriptedRequest final : public SystemExtensionRequest
{
public:
    SystemExtensionOutcome activate() override
    {
        ++activations;
        if (holdActivation)
            released.get_future().wait();
        return activation;
    }
    SystemExtensionOutcome deactivate() override
    {
        ++deactivations;
        return { Kind::completed, {} };
    }
    bool isActiveAndEnabled() const override
    {
        ++statusChecks;
        return active;
    }

    SystemExtensionOutcome activation { Kind::completed, {} };
    bool active = true;
    std::atomic<bool> holdActivation = false;
    std::promise<void> released;
    std::atomic<int> activations = 0;
    std::atomic<int> deactivations = 0;
    mutable std::atomic<int> statusChecks = 0;
};

struct Installer
{
    explicit Installer(bool developmentBuild = true)
    {
        auto owned = std::make_unique<ScriptedRequest>();
        request = owned.get();
        installer = std::make_unique<SystemExtensionInstaller>(std::move(owned), developmentBuild);
        installer->setStatusCheckInterval(1ms);
    }
    ScriptedRequest* request;
    std::unique_ptr<SystemExtensionInstaller> installer;
};

TEST(SystemExtensionInstaller, outcomesTable)
{
    struct Case
    {
        const char* name;
        SystemExtensionOutcome outcome;
        bool active;
        std::optional<SystemExtensionInstaller::InstallError> error;
        int statusChecks;
    };
    const Case cases[] = {
        { "completed and answering", { Kind::completed, {} }, true, std::nullopt, 1 },
        { "completed but never answering", { Kind::completed, {} }, false,
            SystemExtensionInstaller::InstallError { Code::needsUserApproval, {} }, 6 },
        { "approval needed", { Kind::needsUserApproval, {} }, true,
            SystemExtensionInstaller::InstallError { Code::needsUserApproval, {} }, 0 },
        { "failed", { Kind::failed, QStringLiteral("Failed to enable unit: Access denied") }, true,
            SystemExtensionInstaller::InstallError {
                Code::failed, QStringLiteral("Failed to enable unit: Access denied") },
            0 },
        { "not installed", { Kind::notInstalled, QStringLiteral("the tunnel service is not installed") }, true,
            SystemExtensionInstaller::InstallError {
                Code::notInstalled, QStringLiteral("the tunnel service is not installed") },
            0 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Installer fixture;
        fixture.request->activation = testCase.outcome;
        fixture.request->active = testCase.active;
        const auto result = fixture.installer->activate();
        if (testCase.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *testCase.error);
        } else {
            EXPECT_TRUE(result.has_value());
        }
        EXPECT_EQ(fixture.request->statusChecks, testCase.statusChecks);
    }
}

TEST(SystemExtensionInstaller, errorTexts)
{
    EXPECT_EQ((SystemExtensionInstaller::InstallError { Code::needsUserApproval, {} }).description(),
        QStringLiteral("The Zarvo tunnel service is not switched on yet. Approve it when your system asks for "
                       "an administrator's password, then connect again."));
    EXPECT_EQ((SystemExtensionInstaller::InstallError { Code::failed, QStringLiteral("x") }).description(),
        QStringLiteral("The Zarvo tunnel service could not be started (x). Reinstall the zarvo-client package, then "
                       "connect again."));
}

// A second caller while a request is pending makes no request of its own and does no status checks.
TEST(SystemExtensionInstaller, concurrentActivations_shareOneRequest)
{
    Installer fixture;
    fixture.request->holdActivation = true;
    auto first = std::async(std::launch::async, [&] { return fixture.installer->activate(); });
    ASSERT_TRUE(waitUntil([&] { return fixture.request->activations == 1; }));
    auto second = std::async(std::launch::async, [&] { return fixture.installer->activate(); });
    ASSERT_TRUE(waitUntil([&] {
        return clientLogText().contains(
            QStringLiteral("System extension activation already in flight; awaiting the same request"));
    }));
    fixture.request->holdActivation = false;
    fixture.request->released.set_value();
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(second.get().has_value());
    EXPECT_EQ(fixture.request->activations, 1);
    EXPECT_EQ(fixture.request->statusChecks, 1);

    // The next activation makes a new request.
    EXPECT_TRUE(fixture.installer->activate().has_value());
    EXPECT_EQ(fixture.request->activations, 2);
}

TEST(SystemExtensionInstaller, forcedApproval_onlyInDevelopmentBuilds)
{
    struct Case
    {
        const char* value;
        bool developmentBuild;
        bool active;
    };
    const Case cases[] = { { "1", true, false }, { "1", false, true }, { "true", true, true } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.value) + (testCase.developmentBuild ? " development" : " release"));
        qputenv("ZARVO_FORCE_EXTENSION_APPROVAL", testCase.value);
        Installer fixture(testCase.developmentBuild);
        EXPECT_EQ(fixture.installer->isActiveAndEnabled(), testCase.active);
        qunsetenv("ZARVO_FORCE_EXTENSION_APPROVAL");
    }
    Log::waitForPendingWrites();
    EXPECT_TRUE(clientLogText().contains(
        QStringLiteral("ZARVO_FORCE_EXTENSION_APPROVAL is set; reporting the extension as not approved")));
    EXPECT_TRUE(QString::fromUtf8(readFixtureFile(AppPaths::errorLogFile()))
                    .contains(QStringLiteral("ZARVO_FORCE_EXTENSION_APPROVAL is ignored in a release build")));
}

TEST(SystemExtensionInstaller, deactivate_makesItsOwnRequest)
{
    Installer fixture;
    EXPECT_TRUE(fixture.installer->deactivate().has_value());
    EXPECT_EQ(fixture.request->deactivations, 1);
    EXPECT_EQ(fixture.request->activations, 0);
}

// The registration of the tunnel's unit, standing in for systemctl, which has no systemd to talk to here.
class ScriptedRegistration final : public HelperRegistration
{
public:
    ScriptedRegistration(HelperRegistrationStatus status, std::optional<HelperRegistrationError> failure)
        : m_status(status)
        , m_failure(std::move(failure))
    {
    }
    HelperRegistrationStatus status() const override { return m_status; }
    std::expected<void, HelperRegistrationError> registerService() override
    {
        ++registrations;
        if (m_failure)
            return std::unexpected(*m_failure);
        return {};
    }
    std::expected<void, HelperRegistrationError> unregisterService() override { return {}; }
    std::expected<void, HelperRegistrationError> openApprovalSettings() override
    {
        ++approvalPrompts;
        if (m_failure)
            return std::unexpected(*m_failure);
        return {};
    }

    HelperRegistrationStatus m_status;
    std::optional<HelperRegistrationError> m_failure;
    int registrations = 0;
    int approvalPrompts = 0;
};

// "Active" means the unit is enabled and ZarvoTunnel answers on its socket.
TEST(SystemdTunnelServiceRequest, activationFollowsTheUnitAndTheService)
{
    auto started = ZarvoTunnelProcess::start(nullptr,
        { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
            processRoot() + QStringLiteral("/service") });
    ASSERT_TRUE(started) << started.error().toStdString();
    const QString answering = (*started)->socketPath();
    const QString silent = processRoot() + QStringLiteral("/silent.sock");

    struct Case
    {
        const char* name;
        HelperRegistrationStatus status;
        QString socket;
        SystemExtensionOutcome outcome;
        bool active;
        int registrations;
        int prompts;
        std::optional<HelperRegistrationError> failure = {}; // of enabling the unit, or of asking for an administrator
    };
    using Code = HelperRegistrationError::Code;
    const Case cases[] = {
        { "enabled and answering", HelperRegistrationStatus::Enabled, answering, { Kind::completed, {} }, true, 0, 0 },
        { "enabled but silent", HelperRegistrationStatus::Enabled, silent, { Kind::completed, {} }, false, 1, 0 },
        { "disabled, may enable", HelperRegistrationStatus::NotRegistered, answering, { Kind::completed, {} }, false, 1,
            0 },
        { "disabled, may not enable", HelperRegistrationStatus::RequiresApproval, answering,
            { Kind::needsUserApproval, {} }, false, 0, 1 },
        { "disabled, may not enable, no prompt can open", HelperRegistrationStatus::RequiresApproval, answering,
            { Kind::failed, QStringLiteral("no administrator prompt could open: pkexec is not installed") }, false, 0,
            1, HelperRegistrationError { Code::noApprovalPrompt, {} } },
        { "not installed", HelperRegistrationStatus::NotFound, answering,
            { Kind::notInstalled, QStringLiteral("the tunnel service is not installed") }, false, 0, 0 },
        { "disabled, enabling fails", HelperRegistrationStatus::NotRegistered, answering,
            { Kind::failed, QStringLiteral("Failed to enable unit: Access denied") }, false, 1, 0,
            HelperRegistrationError { Code::failed, QStringLiteral("Failed to enable unit: Access denied") } },
        { "disabled, enabling fails without a word", HelperRegistrationStatus::NotRegistered, answering,
            { Kind::failed, QStringLiteral("systemctl failed") }, false, 1, 0,
            HelperRegistrationError { Code::failed, {} } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto owned = std::make_unique<ScriptedRegistration>(testCase.status, testCase.failure);
        ScriptedRegistration* registration = owned.get();
        SystemdTunnelServiceRequest request(std::move(owned), testCase.socket);
        EXPECT_EQ(request.activate(), testCase.outcome);
        EXPECT_EQ(request.isActiveAndEnabled(), testCase.active);
        EXPECT_EQ(registration->registrations, testCase.registrations);
        EXPECT_EQ(registration->approvalPrompts, testCase.prompts);
    }
}

} // namespace
} // namespace zarvo::test
