#include "ZarvoClient/UI/Model/SettingsCardBinding.h"

#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Device/Permissions.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Core/AgentPackageTrust.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/OffMain.h"
#include "ZarvoPlatform/FileReveal.h"
#include "ZarvoPlatform/SystemBanners.h"

#include <QUuid>

#include <type_traits>

namespace zarvo {

namespace {

// `done` with the value, later, on the GUI thread.
template <typename... Values> void answer(std::function<void(Values...)> done, std::type_identity_t<Values>... values)
{
    runOnMainThread([done = std::move(done), values...] { done(values...); });
}

} // namespace

class SettingsCardBinding::ControllerUpdates final : public UpdateSource
{
public:
    explicit ControllerUpdates(UpdateController& controller)
        : m_controller(controller)
    {
        connect(&controller, &UpdateController::statusChanged, this, &UpdateSource::changed);
        connect(&controller, &UpdateController::latestChanged, this, &UpdateSource::changed);
    }

    UpdateStatus status() const override { return m_controller.status(); }
    std::optional<UpdateManifest> latest() const override { return m_controller.latest(); }
    void checkForUpdates() override { m_controller.checkForUpdates(); }
    void install(const UpdateManifest& manifest) override { m_controller.install(manifest); }

private:
    UpdateController& m_controller;
};

SettingsCardBinding::SettingsCardBinding(Backend& backend, AppModel& model, SecurityAgent& agent)
    : m_backend(backend)
    , m_model(model)
    , m_agent(agent)
    , m_updates(std::make_unique<ControllerUpdates>(backend.updates()))
{
    // The About card rebuilds its capability rows on the updater's change; the signature library's answer
    // comes from the protection view-model's queue a little after the card asks for it.
    QObject::connect(
        &model.protection(), &ProtectionViewModel::capabilityChanged, m_updates.get(), &UpdateSource::changed);
}

SettingsCardBinding::~SettingsCardBinding() = default;

PermissionsCardServices SettingsCardBinding::permissions()
{
    HelperClient& helper = m_backend.helperClient();
    SecurityAgent& agent = m_agent;
    Permissions& permissions = m_backend.permissions();
    AgentSectionServices agentServices {
        .reload =
            [this, &agent](auto done) {
                m_reloads.async([&agent, done = std::move(done)] {
                    answer(std::move(done), agent.status(), SecurityAgentPreferences::read());
                });
            },
        .install =
            [this, &agent](auto done) {
                m_actions.async([&agent, done = std::move(done)] {
                    SecurityAgent::Result result = agent.install();
                    if (result)
                        agent.finishManualInstall();
                    answer(std::move(done), std::move(result));
                });
            },
        .setEnabled =
            [this, &agent](bool enabled, auto done) {
                m_actions.async([&agent, enabled, done = std::move(done)] {
                    (void)agent.setEnabled(enabled);
                    runOnMainThread(done);
                });
            },
        .restart =
            [this, &agent](auto done) {
                m_actions.async([&agent, done = std::move(done)] {
                    (void)agent.restart();
                    runOnMainThread(done);
                });
            },
        .setAutoInstall =
            [&agent](bool on, auto done) {
                agent.setAutoInstall(
                    on, [done = std::move(done)](SecurityAgentPreferences stored) { answer(done, std::move(stored)); });
            },
        .packageTrust = &AgentPackageTrust::checkCurrent,
    };
    return {
        .audit =
            [&permissions](auto done) {
                permissions.audit(
                    [done = std::move(done)](QList<PermissionStatus> rows) { answer(done, std::move(rows)); });
            },
        .openSettings = [&permissions](const std::optional<QString>& url) { permissions.openSettings(url); },
        .helperIsInstalled = [&helper] { return helper.isInstalled(); },
        .installHelper =
            [this, &helper](auto done) {
                m_actions.async([&helper, done = std::move(done)] {
                    answer(std::move(done), helperInstallOutcome(helper.install()));
                });
            },
        .enableTunnelService =
            [this](auto done) {
                m_actions.async([&installer = m_backend.extensionInstaller(), done = std::move(done)] {
                    const SystemExtensionInstaller::Result enabled = installer.activate();
                    std::expected<void, PermissionsActionError> outcome;
                    if (!enabled)
                        outcome = std::unexpected(PermissionsActionError::ofTunnelService(enabled.error()));
                    answer(std::move(done), std::move(outcome));
                });
            },
        .postBanner = &SettingsCardBinding::postBanner,
        .agent = std::move(agentServices),
    };
}

std::expected<QString, PermissionsActionError> SettingsCardBinding::helperInstallOutcome(
    const std::expected<HelperInstall, HelperInstallError>& installed)
{
    if (!installed)
        return std::unexpected(PermissionsActionError::ofHelper(installed.error()));
    if (!installed->repair)
        return QStringLiteral("Background service installed");
    const HelperRepair& repair = *installed->repair;
    switch (repair.outcome) {
    case HelperRepair::Outcome::upToDate:
        return QStringLiteral("Background service installed and up to date (v%1)").arg(repair.version);
    case HelperRepair::Outcome::restarted:
        return QStringLiteral("Background service restarted at v%1").arg(repair.version);
    case HelperRepair::Outcome::stillDown:
        break;
    }
    return std::unexpected(PermissionsActionError { repair.approvalPromptOpened
            ? PermissionsActionError::Code::helperStillDown
            : PermissionsActionError::Code::helperStillDownWithoutPrompt,
        {}, {} });
}

void SettingsCardBinding::postBanner(
    const QString& title, const QString& body, std::function<void(std::expected<void, BannerError>)> done)
{
    NotificationStore::shared().postSystemBanner(
        title, body, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), {}, std::move(done));
}

void SettingsCardBinding::revealDataFolder(std::function<void(bool opened)> done)
{
    FileReveal::showFolder(AppPaths::root(), [done = std::move(done)](RevealOutcome outcome) {
        if (done)
            done(outcome != RevealOutcome::failed);
    });
}

AboutCardServices SettingsCardBinding::about()
{
    Backend& backend = m_backend;
    const AppModel& model = m_model;
    m_model.protection().readCapability();
    readTunnelEngine();
    return {
        .updates = *m_updates,
        .postQuantumAvailable = [&model] { return model.connection().libOQSAvailable(); },
        .postQuantumDiagnostics = [&model] { return model.connection().libOQSDiagnostics(); },
        .tunnelEngine = [this] { return m_tunnelEngine; },
        .signatureScanning = [&model] { return model.protection().signaturesLoaded(); },
        .revealDataFolder = &SettingsCardBinding::revealDataFolder,
        .uninstall = {
            .tearDown = [&backend](Uninstaller::Scope scope,
                            std::function<void(Uninstaller::Outcome)> done) { backend.tearDown(scope, std::move(done)); },
            .trashAppAndQuit = [&backend](Uninstaller::Scope scope) { return backend.trashAppAndQuit(scope); },
        },
    };
}

void SettingsCardBinding::readTunnelEngine()
{
    const VPNRuntime& runtime = m_backend.vpnRuntime();
    offMain(
        m_updates.get(), m_reloads, [&runtime] { return runtime.openvpnCapability(); },
        [this](OpenVPNCapability::Report report) {
            if (m_tunnelEngine == report)
                return;
            m_tunnelEngine = std::move(report);
            emit m_updates->changed();
        });
}

} // namespace zarvo
