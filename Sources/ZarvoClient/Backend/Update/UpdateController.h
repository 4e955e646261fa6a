#pragma once

#include "ZarvoClient/Backend/Update/InstalledVersionWatch.h"
#include "ZarvoClient/Backend/Update/ProgramReplacementWatch.h"
#include "ZarvoClient/Backend/Update/UpdateError.h"
#include "ZarvoClient/Core/UpdateManifest.h"
#include "ZarvoClient/Core/UpdateStatus.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoHelperProtocol/HelperError.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class QNetworkReply;
class QTimer;

namespace zarvo {

class Notifier;
class TransientNetwork;

// The client's updater: checks the feed on a schedule and on demand, tells the user through its notifier,
// and downloads, verifies and hands a package to the privileged helper. Lives on the GUI thread; only the
// digest and the helper call run on its own worker threads.
class UpdateController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateController)
    Q_PROPERTY(zarvo::UpdateStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasLatest READ hasLatest NOTIFY latestChanged)

public:
    // What the updater asks of other subsystems; the composition root binds them.
    struct Services
    {
        // The management channel's device id, empty before its first connection.
        std::function<QString()> deviceID;
        // Whether the tunnel is anything but invalid or disconnected.
        std::function<bool()> tunnelIsUp;
        // Blocks until the helper answers; called on a worker thread, never the GUI thread.
        std::function<std::expected<QString, HelperError>(const QString& path)> installPackage;
        // Shows the file in the file manager.
        std::function<void(const QString& path)> reveal;
        Notifier& notifier;
    };

    static constexpr qint64 manifestLimit = 1024 * 1024;
    static constexpr qint64 packageLimit = 1024LL * 1024 * 1024;

    // The instance the composition root installed.
    static UpdateController& shared();
    explicit UpdateController(
        Services services, Installation installation = Installation::current(), QObject* parent = nullptr);
    ~UpdateController() override;

    UpdateStatus status() const { return m_status; }
    const std::optional<UpdateManifest>& latest() const { return m_latest; }
    bool hasLatest() const { return m_latest.has_value(); }

    // At launch: records this version and notifies once when it differs from the last run's.
    void reportVersionChangeOnLaunch();
    // At launch: when a package upgrade, this client's or an administrator's, replaces the installed program, says
    // so and, once the package is installed, makes way for the new program (relaunchRequested), which restores
    // the tunnel that was up.
    void watchInstalledProgram();
    // Arms the first check after 60 seconds and the repeating one every 21,600, replacing earlier timers.
    void scheduleBackgroundChecks();
    // The scheduled check: silent unless a newer version is offered. checkFinished() ends it.
    void checkInBackground();
    // The manual check: every outcome is notified; a mandatory version is installed at once.
    void checkForUpdates();
    // Download, verification and hand-off; the final status is the outcome (installFinished() ends it).
    void install(const UpdateManifest& manifest);

    // One feed request; `done` runs on the GUI thread unless this object is gone.
    void fetchManifest(std::function<void(std::expected<UpdateManifest, UpdateError>)> done);

    // The package's SHA-256 in lower-case hexadecimal; none when it cannot be read whole.
    static std::optional<QString> sha256(const QString& path);
    // The package's own version (its control field), none when it cannot be read.
    static std::optional<QString> packageVersion(const QString& path);
    static bool isHelperUnavailable(const HelperError& error);
    // Starts the installed program on its own, outliving this process; false when it could not be started.
    static bool startInstalledProgram(const QString& program);
    static QString explain(const HelperError& error);

    // Returns once the work queued so far has run; what it hands back to this object's thread is posted by then.
    void drainQueue() { m_workers.drain(); }

    // The length of the updater's second (60 of them before the first scheduled check). Tests shorten it.
    void setSecondLengthForTesting(std::chrono::milliseconds length) { m_secondLength = length; }

    // A new version is being put in place, by this client's update or anyone's package upgrade: the root services
    // restart with it, and the tunnel goes and comes back. Any thread.
    bool isReplacingProgram() const { return m_installing || m_programReplaced; }

signals:
    void statusChanged(const zarvo::UpdateStatus& status);
    void latestChanged();
    // A scheduled or manual check has ended, whatever it concluded.
    void checkFinished();
    void installFinished();
    // The package handed over is installed: the program at `program` is the new version and this one should
    // make way for it (status readyToRelaunch). Whoever owns the application quits it and starts `program`.
    void relaunchRequested(const QString& program);

private:
    void setStatus(const UpdateStatus& status);
    void setLatest(const UpdateManifest& manifest);
    void finishManualCheck(const std::expected<UpdateManifest, UpdateError>& result);
    void finishBackgroundCheck(const std::expected<UpdateManifest, UpdateError>& result);

    // The install steps, each ending the installation or starting the next.
    void failInstall(const QString& message);
    void finishInstalledUpdate(const QString& version);
    void programReplaced();
    void downloadSignature(const UpdateManifest& manifest, const QString& packagePath);
    void verify(const UpdateManifest& manifest, const QString& packagePath);
    void handOff(const UpdateManifest& manifest, const QString& packagePath);
    void finishHandOff(
        const UpdateManifest& manifest, const QString& packagePath, const std::expected<QString, HelperError>& result);
    // Downloads `url` to `path` through a temporary name; `done` gets the failure text, if any.
    void download(const QUrl& url, const QString& path, std::function<void(std::optional<QString>)> done);

    Services m_services;
    Installation m_installation;
    InstalledVersionWatch m_installedVersion;
    ProgramReplacementWatch m_programWatch;
    // The package version installed when the program watch started.
    QString m_launchedVersion;
    UpdateStatus m_status;
    std::atomic<bool> m_installing = false;
    std::atomic<bool> m_programReplaced = false;
    std::optional<UpdateManifest> m_latest;
    TransientNetwork* m_network;
    QPointer<QTimer> m_firstCheckTimer;
    QPointer<QTimer> m_backgroundTimer;
    std::chrono::milliseconds m_secondLength { 1000 };
    // Declared last: destroyed first, waiting for the digest and hand-off still running.
    SerialQueue m_workers { "UpdateWork" };
};

} // namespace zarvo
