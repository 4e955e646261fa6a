#pragma once

#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/UI/Features/Settings/About/AboutCardServices.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCardServices.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <memory>

namespace zarvo {

class AppModel;
class Backend;
class Permissions;
class SecurityAgent;

// Binds the Permissions and About cards to the running services. Made on the GUI thread after the back end
// started and kept while any settings page may exist; blocking calls run on its own queues.
class SettingsCardBinding final
{
public:
    SettingsCardBinding(Backend& backend, AppModel& model, SecurityAgent& agent);
    ~SettingsCardBinding();
    SettingsCardBinding(const SettingsCardBinding&) = delete;
    SettingsCardBinding& operator=(const SettingsCardBinding&) = delete;

    PermissionsCardServices permissions();
    AboutCardServices about();

    // A desktop banner through the notification store, under a fresh identifier.
    static void postBanner(
        const QString& title, const QString& body, std::function<void(std::expected<void, BannerError>)> done);
    // What the feedback line says after the helper's install: what it did, or why it failed.
    static std::expected<QString, PermissionsActionError> helperInstallOutcome(
        const std::expected<HelperInstall, HelperInstallError>& installed);
    // The data root in the file manager; `done` tells whether anything opened.
    static void revealDataFolder(std::function<void(bool opened)> done);

private:
    class ControllerUpdates;

    // Asks the tunnel service what its openvpn offers, which blocks until it answers; the About card hears of the
    // answer as an update change.
    void readTunnelEngine();

    Backend& m_backend;
    AppModel& m_model;
    SecurityAgent& m_agent;
    std::unique_ptr<ControllerUpdates> m_updates;
    std::optional<OpenVPNCapability::Report> m_tunnelEngine;
    // Reloads never wait behind an install that may take many minutes.
    SerialQueue m_reloads { "SettingsCards.reloads" };
    SerialQueue m_actions { "SettingsCards.actions" };
};

} // namespace zarvo
