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
            SystemExtensionInstaller::InstallError {
                Code::failed, QStringLiteral("it was switched on but does not answer") },
            1 },
        { "no administrator allowed it", { Kind::needsUserApproval, {} }, true,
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
        QStringLiteral("The Zarvo tunnel service is not switched on: that needs an administrator's approval. "
                       "Connect again and approve it when your system asks for an administrator's password, or ask "
                       "your administrator to switch it on."));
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

// The state of the tunnel's unit, standing in for systemctl, which has no systemd to talk to here; anything
// that would change the unit as the user is counted.
class ScriptedRegistration final : public HelperRegistration
{
public:
    explicit ScriptedRegistration(HelperRegistrationStatus status)
        : m_status(status)
    {
    }
    HelperRegistrationStatus status() const override { return m_status; }
    std::expected<void, HelperRegistrationError> registerService() override
    {
        ++changesAsTheUser;
        return {};
    }
    std::expected<void, HelperRegistrationError> openApprovalSettings() override
    {
        ++changesAsTheUser;
        return {};
    }

    HelperRegistrationStatus m_status;
    int changesAsTheUser = 0;
};

// "Active" means the unit is enabled and ZarvoTunnel answers on its socket; every change goes through the
// switch (the helper's one administrator act), none through the user's own systemctl or pkexec.
TEST(SystemdTunnelServiceRequest, changesGoOnlyThroughTheSwitchAndFollowTheUnitAndTheService)
{
    auto started = ZarvoTunnelProcess::start(nullptr,
        { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
            processRoot() + QStringLiteral("/service") });
    ASSERT_TRUE(started) << started.error().toStdString();
    const QString answering = (*started)->socketPath();
    const QString silent = processRoot() + QStringLiteral("/silent.sock");

    enum class Act { activate, deactivate };
    struct Case
    {
        const char* name;
        Act act;
        HelperRegistrationStatus status;
        QString socket;
        SystemExtensionOutcome switchAnswer;
        SystemExtensionOutcome outcome;
        QList<bool> switched; // what the switch was asked, in order
    };
    const SystemExtensionOutcome completed { Kind::completed, {} };
    const SystemExtensionOutcome notAllowed { Kind::needsUserApproval, {} };
    const SystemExtensionOutcome masked { Kind::failed, QStringLiteral("Unit is masked.") };
    const Case cases[] = {
        { "enabled and answering", Act::activate, HelperRegistrationStatus::Enabled, answering, completed, completed,
            {} },
        { "enabled but silent", Act::activate, HelperRegistrationStatus::Enabled, silent, completed, completed,
            { true } },
        { "disabled, root", Act::activate, HelperRegistrationStatus::NotRegistered, answering, completed, completed,
            { true } },
        { "disabled, a user", Act::activate, HelperRegistrationStatus::RequiresApproval, answering, completed,
            completed, { true } },
        { "disabled, no administrator allowed it", Act::activate, HelperRegistrationStatus::RequiresApproval, answering,
            notAllowed, notAllowed, { true } },
        { "disabled, switching fails", Act::activate, HelperRegistrationStatus::RequiresApproval, answering, masked,
            masked, { true } },
        { "not installed", Act::activate, HelperRegistrationStatus::NotFound, answering, completed,
            { Kind::notInstalled, QStringLiteral("the tunnel service is not installed") }, {} },
        { "switched off", Act::deactivate, HelperRegistrationStatus::Enabled, answering, completed, completed,
            { false } },
        { "switching off not allowed", Act::deactivate, HelperRegistrationStatus::Enabled, answering, notAllowed,
            notAllowed, { false } },
        { "off already", Act::deactivate, HelperRegistrationStatus::RequiresApproval, answering, completed, completed,
            {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto owned = std::make_unique<ScriptedRegistration>(testCase.status);
        ScriptedRegistration* registration = owned.get();
        QList<bool> switched;
        SystemdTunnelServiceRequest request(
            std::move(owned),
            [&switched, answer = testCase.switchAnswer](bool enabled) {
                switched.append(enabled);
                return answer;
            },
            TunnelProviderManager(testCase.socket));
        EXPECT_EQ(testCase.act == Act::activate ? request.activate() : request.deactivate(), testCase.outcome);
        EXPECT_EQ(switched, testCase.switched);
        EXPECT_EQ(registration->changesAsTheUser, 0);
    }
}

// Whether the service answers is asked over the link of the handle given, the client's one: asking again opens no
// connection of its own.
TEST(SystemdTunnelServiceRequest, answeringIsAskedOverTheOneLink)
{
    auto started = ZarvoTunnelProcess::start(nullptr,
        { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
            processRoot() + QStringLiteral("/service") });
    ASSERT_TRUE(started) << started.error().toStdString();
    const TunnelProviderManager service((*started)->socketPath());
    SystemdTunnelServiceRequest request(
        std::make_unique<ScriptedRegistration>(HelperRegistrationStatus::Enabled),
        [](bool) {
            return SystemExtensionOutcome { Kind::completed, {} };
        },
        service);
    for (int check = 0; check < 3; ++check)
        EXPECT_TRUE(request.isActiveAndEnabled());
    EXPECT_EQ(service.link().connectionsOpened(), 1);
}

} // namespace
} // namespace zarvo::test
