#pragma once

#include "ZarvoClient/Backend/HelperClient/HelperConnection.h"
#include "ZarvoClient/Backend/HelperClient/HelperReplies.h"
#include "ZarvoClient/Core/HelperInstall.h"
#include "ZarvoHelperProtocol/HelperError.h"
#include "ZarvoPlatform/HelperRegistration.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace zarvo {

// The application's one client of the privileged helper. Every call blocks its thread until the reply or
// the method's time limit, so calls from the GUI thread are refused. Callers retry if they want to.
class HelperClient final
{
public:
    struct Settings
    {
        QString socketPath;
        // Files whose presence means the helper is installed; none of them is asked anything.
        QStringList installMarkers;
        std::shared_ptr<HelperRegistration> registration;
        // How long version repair waits before each ping after the restart request.
        std::chrono::milliseconds repairPingInterval = std::chrono::milliseconds(1500);
        // The file this process runs. Once an upgrade has replaced it, the helper cannot vouch for this process
        // and refuses it: no new connection is opened (the client restarts into the new program meanwhile).
        QString runningProgram = QStringLiteral("/proc/self/exe");

        // The installed helper's socket, files and service unit.
        static Settings installed();
    };

    // The instance the composition root installed.
    static HelperClient& shared();
    explicit HelperClient(Settings settings);

    std::expected<int, HelperError> ping();
    bool isInstalled() const;
    HelperTunnelStatus status();
    std::expected<QString, HelperError> forceReset();
    std::expected<QString, HelperError> installPackage(const QString& path);
    // With the start time the process had when it was found (field 22 of /proc/<pid>/stat), the helper
    // refuses a pid that now names another process.
    std::expected<QString, HelperError> containProcess(
        std::int32_t pid, const QString& action, std::optional<qint64> startTime = std::nullopt);
    std::expected<QVariantMap, HelperError> wazuhStatus();
    std::expected<QString, HelperError> wazuhService(const QString& action);
    std::expected<QString, HelperError> wazuhSetManager(const QString& address);
    std::expected<QString, HelperError> wazuhImportKey(const QString& key);
    std::expected<QString, HelperError> wazuhInstall(const QString& packagePath);
    // Switches the tunnel service on or off for every user: the helper asks for an administrator once and
    // changes its units. "enabled" or "disabled"; refused "not_authorized" when no administrator allowed it.
    std::expected<QString, HelperError> setTunnelService(bool enabled);

    // Registration and version repair.
    std::expected<HelperInstall, HelperInstallError> install();
    std::expected<QString, HelperError> uninstall();
    // `stop` cuts the waits between pings short (the application is quitting); the outcome is then stillDown.
    HelperRepair repairIfOutOfDate(std::stop_token stop = {});

private:
    struct ConnectionSlot
    {
        std::mutex lock;
        std::shared_ptr<HelperConnection> connection;
    };

    std::expected<QString, HelperError> call(HelperMethod method, const QJsonObject& arguments = {});
    // The open connection, or a new one in place of one the helper closed.
    std::expected<std::shared_ptr<HelperConnection>, HelperConnectionError> makeConnection();

    Settings m_settings;
    std::shared_ptr<ConnectionSlot> m_slot;
};

} // namespace zarvo
