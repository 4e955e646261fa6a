#pragma once

#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/RegisteredServices.h"
#include "ZarvoClient/Backend/StartupPayloadLoader.h"
#include "ZarvoClient/Backend/Update/TrashAndQuit.h"
#include "ZarvoClient/Backend/Update/Uninstaller.h"
#include "ZarvoClient/Backend/Wiring/QuitHold.h"
#include "ZarvoClient/Core/BackendConnectError.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zarvo {

class CompanyPolicy;
class EndpointSecurity;
class EnrollmentClient;
class FrameRouter;
class HelperClient;
class LocationProvider;
class NETunnelManager;
class PCScan;
class Permissions;
class QKDControl;
class QKDTransport;
class ServerSocket;
class SystemExtensionInstaller;
class TunnelProviderManager;
class TransferRequests;
class TunnelAddresses;
class DriveHTTPClient;
class UpdateController;
class VPNRuntime;

// The composition root of the back end: start() makes the back-end services in a fixed order, wires them to
// one another and installs them for the view-model; stop() uninstalls and destroys them in reverse. Those the
// first screen never uses (peer transfer's, the assistant's tool calls, the code signature check) are made on
// first use.
// Lives on the GUI thread and must be stopped (or destroyed) before the QApplication ends.
//
// Between start() and stop() it is also the facade of the user's operations. connect() blocks on the tunnel
// service (bounded in time): call it off the GUI thread; the other operations return promptly.
class Backend final
{
public:
    // Where the root services are reached and what makes the parts behind the operations; tests put their own.
    struct Settings
    {
        HelperClient::Settings helper;
        QString tunnelSocketPath;
        // Given the helper that switches the tunnel service on and off, and the client's handle on the service,
        // whose link tells whether it answers.
        std::function<std::unique_ptr<SystemExtensionInstaller>(
            HelperClient& helper, const TunnelProviderManager& service)>
            makeExtensionInstaller;
        // The scan schedule's service over the protection engine's file scans; made with the services.
        std::function<std::shared_ptr<FileScans>(PCScan& scans)> makeFileScans;
        // Peer transfer over the relay's parts; made with them, when the tunnel first comes up or a page first
        // sends a file.
        std::function<std::shared_ptr<PeerTransfer>(
            QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session, QKDControl& control)>
            makePeerTransfer;

        static Settings installed();
    };

    Backend();
    explicit Backend(Settings settings);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Makes the services, wires them to one another and installs them.
    void start();
    // The launch steps that belong to the back end, once per launch after start(): the updater's (which write
    // the settings file), the banner authorisation's log line, the endpoint agent's start and (off this thread)
    // the helper's version repair. Nothing the first screen shows waits on them, so the client runs them after
    // its first frame.
    void runLaunchSteps();
    // Loads the signature engine off this thread now, or once an account is enrolled: the client calls it when
    // its start screen gives way to the pages, so that a launch waiting for its server costs no more than the
    // screen it shows.
    void warmSignatureEngineOnceEnrolled();
    void stop();
    bool isStarted() const { return m_services != nullptr; }

    // The session the remote-desktop operations reach, registered after start() and before bootstrap() by the
    // shell that owns it; without one (null) they do nothing.
    void registerRemoteDesktop(std::shared_ptr<RemoteDesktop> desktop);

    // Runs the start-up sequence, the launch auto-connect included, on the back end's start-up thread and
    // calls `finished` there when it is done. After start(). The launch auto-connect runs at most once per
    // Backend; before its network wait it announces refreshAppVariables, so the view-model need not wait.
    void bootstrap(std::function<void()> finished = {});
    // Blocks until the start-up sequence has finished.
    void waitForBootstrap();
    // Ends a launch wait, lets the start-up sequence finish, then stops the watchers, monitors and channels
    // in order. The tunnel keeps running.
    void shutdown();

    StartupPayload mainAppVariables() const { return StartupPayloadLoader::load(); }
    QList<VPNStatusRecord> checkLogs() const { return StartupPayloadLoader::connectionStatuses(); }

    // Refuses a revoked account's connect; passes the runtime's error on unchanged.
    std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode);
    void startTransferRelay();
    void stopTransferRelay();
    void respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder);
    void withdrawTransferConsent(const QUuid& id);
    void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted);
    bool removeAccount(const QString& email, const QString& company);
    bool selectGateway(const QString& name);
    Gateways::Listing gateways();

    // The uninstall over the running services; `done` runs on the GUI thread. Its steps need that thread's event
    // loop, so a quit asked meanwhile (`done`'s own included) ends the loop only once `done` has run: the
    // program's end never comes during an uninstall. Stay started until then.
    void tearDown(Uninstaller::Scope scope, std::function<void(Uninstaller::Outcome)> done);
    // Nothing when the application is quitting, else the problem text.
    std::expected<void, Uninstaller::TrashError> trashAppAndQuit(Uninstaller::Scope scope);
    // The uninstall's widget-window step; closes nothing until the shell sets it. GUI thread.
    void setWidgetWindowCloser(std::function<void()> close) { m_closeWidgetWindows = std::move(close); }
    // Brings the main window forward when a peer asks to send a file; runs on the GUI thread. After start().
    void setMainWindowActivation(std::function<void()> bringForward);

    // Valid between start() and stop().
    FrameRouter& frames();
    CompanyPolicy& policy();
    ServerSocket& serverSocket();
    EnrollmentClient& enrollment();
    HelperClient& helperClient();
    SystemExtensionInstaller& extensionInstaller();
    NETunnelManager& tunnelManager();
    EndpointSecurity& endpointSecurity();
    VPNRuntime& vpnRuntime();
    UpdateController& updates();
    QKDControl& transferControl();
    TransferRequests& transferRequests();
    DriveHTTPClient& driveHTTPClient();
    LocationProvider& location();
    Permissions& permissions();

private:
    struct Services;
    class Launch;
    void endLaunchWait();
    std::uint64_t launchChanges();
    // Wakes a launch wait: what it waits for may have changed.
    void launchFactChanged();
    // Returns once launchFactChanged() was called after `seen` was taken (which it then updates), at the deadline,
    // or at a quit.
    void waitForLaunchChange(std::uint64_t& seen, std::chrono::steady_clock::time_point deadline);

    const Settings m_settings;
    std::unique_ptr<Services> m_services;
    bool m_autoConnectAttempted = false; // start-up thread only
    std::function<void()> m_closeWidgetWindows; // GUI thread only
    QuitHold m_quitHold; // taken by each uninstall under way; GUI thread only
    std::atomic<bool> m_quitting = false;
    std::mutex m_quitLock; // pairs with m_quit
    std::condition_variable m_quit; // wakes a launch wait at a quit or a change of what it waits for
    std::uint64_t m_launchChanges = 0; // under m_quitLock
    std::stop_source m_launchStop; // ends the launch's version repair
    // Last: they finish a running start-up and the launch steps before anything above goes.
    SerialQueue m_launchSteps { "com.tessarivane.backend.launch" };
    SerialQueue m_startup { "com.tessarivane.backend.startup" };
};

} // namespace zarvo
