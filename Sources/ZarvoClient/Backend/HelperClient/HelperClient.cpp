/*
 * Turns each request to the helper into a blocking round trip over one shared connection, and
 * keeps the helper registered and at this build's protocol version. The request methods wrap
 * call(), which refuses the main thread, takes the connection from makeConnection() and folds its
 * failures into a HelperError. The connection sits in a slot behind a lock and is replaced on the
 * next call once it has closed. install() asks the registration object for its state, then either
 * registers the service or hands over to repairIfOutOfDate(), which pings, asks for a restart and
 * pings again.
 */
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <condition_variable>
#include <execinfo.h>
#include <mutex>
#include <thread>

namespace zarvo {

using namespace std::chrono_literals;

namespace {

constexpr int mainThreadFrames = 14;
constexpr int repairPings = 4;

// Without a QCoreApplication there is no main thread to protect, so the answer is false and the
// call goes ahead.
bool isOnMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Logs the call stack, so that the offending caller can be found from the log. The limit is cut to
// whole seconds: 1500 ms reads as 1s.
void logMainThreadRefusal(std::chrono::milliseconds timeLimit)
{
    // One slot more than the frames to print, because frame 0 is this function and is skipped.
    void* addresses[mainThreadFrames + 1];
    const int count = backtrace(addresses, mainThreadFrames + 1);
    char** symbols = backtrace_symbols(addresses, count);
    QString text = QStringLiteral("Refused a helper call on the main thread; it would have frozen the UI for up to %1s")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count());
    // The first frame is this refusal itself.
    for (int index = 1; symbols && index < count; ++index)
        text += QStringLiteral("\n    ")
            + QString::fromLocal8Bit(symbols[index]).replace(QLatin1String("  "), QLatin1String(" "));
    // backtrace_symbols() hands out a single malloc'ed block, so the strings in it are not freed
    // one by one. It is null on failure, in which case the loop above adds nothing.
    std::free(symbols);
    Log::error(text);
}

// A link that cannot be read counts as not replaced, so the connection is still attempted.
bool wasReplaced(const QString& runningProgram)
{
    const auto running = ProcessTable::programLinkTarget(runningProgram);
    return running && ProcessTable::replacedProgram(*running);
}

// Any one of these files is enough for isInstalled(). With the prefix /usr the first is
// /usr/lib/systemd/system/ followed by the unit's name.
QStringList defaultInstallMarkers()
{
    const QString prefix = InstallLayout::prefixOf(InstallLayout::currentProgramDirectory());
    const QString unit = QLatin1String(helperMachServiceName) + QStringLiteral(".service");
    return { prefix + QStringLiteral("/lib/systemd/system/") + unit, QStringLiteral("/etc/systemd/system/") + unit,
        prefix + QStringLiteral("/libexec/zarvo-client/zarvo-helper") };
}

} // namespace

// Registration works on the .socket unit while the markers look for the .service unit. The ping
// interval and the running program keep their defaults.
HelperClient::Settings HelperClient::Settings::installed()
{
    return { QLatin1String(defaultHelperSocketPath), defaultInstallMarkers(),
        std::make_shared<SystemdHelperRegistration>(QLatin1String(helperMachServiceName) + QStringLiteral(".socket")) };
}

HelperClient& HelperClient::shared()
{
    return InstalledInstance<HelperClient>::get();
}

HelperClient::HelperClient(Settings settings)
    : m_settings(std::move(settings))
    , m_slot(std::make_shared<ConnectionSlot>())
{
}

// The lock is held while the connection opens, so callers arriving together wait and then share
// the one result instead of opening several. The returned shared_ptr keeps the connection alive
// for its caller even if the slot is refilled meanwhile.
std::expected<std::shared_ptr<HelperConnection>, HelperConnectionError> HelperClient::makeConnection()
{
    // A closed connection is destroyed outside the lock (its thread is joined there), after the guard.
    std::shared_ptr<HelperConnection> dropped;
    std::lock_guard guard(m_slot->lock);
    if (m_slot->connection && m_slot->connection->isOpen())
        return m_slot->connection;
    dropped = std::move(m_slot->connection);
    // Checked after the open connection has been handed out: one made before the upgrade stays in
    // use until it closes.
    if (wasReplaced(m_settings.runningProgram))
        return std::unexpected(HelperConnectionError { HelperConnectionError::Code::refused,
            QStringLiteral("permission denied: this program was replaced by an upgrade and restarts into the new "
                           "one") });
    auto connection = HelperConnection::open(m_settings.socketPath);
    if (!connection)
        return std::unexpected(connection.error());
    m_slot->connection = std::move(*connection);
    return m_slot->connection;
}

// Makes a single attempt. Opening a connection has its own time limit, so a call that has to
// connect first can block for longer than the method's limit.
std::expected<QString, HelperError> HelperClient::call(HelperMethod method, const QJsonObject& arguments)
{
    const std::chrono::milliseconds timeLimit = helperMethodInfo(method).timeLimit.value_or(5s);
    // Comes before makeConnection(), because connecting blocks as well.
    if (isOnMainThread()) {
        logMainThreadRefusal(timeLimit);
        return std::unexpected(HelperError::refused(QStringLiteral("main_thread")));
    }
    const auto connection = makeConnection();
    if (!connection)
        return std::unexpected(HelperError::fromConnectionFailure(connection.error().description()));
    const auto outcome = (*connection)->call(method, arguments, timeLimit);
    // Covers a reply that did not come in time. A connect that times out has already left above,
    // as a connection failure with its description.
    if (!outcome && outcome.error().code == HelperConnectionError::Code::timedOut)
        return std::unexpected(HelperError::refused(QStringLiteral("helper_timeout")));
    if (!outcome)
        return std::unexpected(HelperError::fromConnectionFailure(outcome.error().description()));
    // The helper did answer but turned the request down; its message becomes the reason.
    if (!outcome->succeeded())
        return std::unexpected(HelperError::refused(outcome->message));
    return outcome->message;
}

// Succeeds on an exact match of versions; an older and a newer helper are both a mismatch.
std::expected<int, HelperError> HelperClient::ping()
{
    const auto reply = call(HelperMethod::ping);
    if (!reply)
        return std::unexpected(reply.error());
    const long long version = HelperReplies::protocolVersion(*reply);
    if (version != helperProtocolVersion) {
        // The error carries an int, so a version outside its range is reported as 0: 3000000000
        // becomes 0 instead of a wrapped number.
        const int installed = version >= INT_MIN && version <= INT_MAX ? static_cast<int>(version) : 0;
        return std::unexpected(HelperError::protocolMismatch(installed, helperProtocolVersion));
    }
    return helperProtocolVersion;
}

bool HelperClient::isInstalled() const
{
    for (const QString& marker : m_settings.installMarkers) {
        if (QFileInfo::exists(marker))
            return true;
    }
    return false;
}

// A failed call gives the same value as a stopped tunnel with port 0 and pid 0, so the caller
// cannot tell the two apart.
HelperTunnelStatus HelperClient::status()
{
    const auto reply = call(HelperMethod::openVPNStatus);
    if (!reply)
        return {};
    return HelperReplies::tunnelStatus(*reply);
}

std::expected<QString, HelperError> HelperClient::forceReset()
{
    return call(HelperMethod::forceReset);
}

std::expected<QString, HelperError> HelperClient::installPackage(const QString& path)
{
    return call(HelperMethod::installPackage, { { QStringLiteral("path"), path } });
}

std::expected<QString, HelperError> HelperClient::containProcess(
    std::int32_t pid, const QString& action, std::optional<qint64> startTime)
{
    QJsonObject arguments { { QStringLiteral("pid"), pid }, { QStringLiteral("action"), action } };
    // Left out of the request when unknown, so that the helper is not given a made-up start time
    // to compare. A double holds whole numbers exactly up to 2^53.
    if (startTime)
        arguments.insert(QStringLiteral("startTime"), static_cast<double>(*startTime));
    return call(HelperMethod::containProcess, arguments);
}

std::expected<QVariantMap, HelperError> HelperClient::wazuhStatus()
{
    const auto reply = call(HelperMethod::wazuhStatus);
    if (!reply)
        return std::unexpected(reply.error());
    const QJsonDocument document = QJsonDocument::fromJson(reply->toUtf8());
    // A reply that is not a JSON object is treated as the helper's own words and passed on as the
    // reason for the refusal.
    if (!document.isObject())
        return std::unexpected(HelperError::refused(*reply));
    return document.object().toVariantMap();
}

std::expected<QString, HelperError> HelperClient::wazuhService(const QString& action)
{
    return call(HelperMethod::wazuhService, { { QStringLiteral("action"), action } });
}

std::expected<QString, HelperError> HelperClient::wazuhSetManager(const QString& address)
{
    return call(HelperMethod::wazuhSetManager, { { QStringLiteral("address"), address } });
}

std::expected<QString, HelperError> HelperClient::wazuhImportKey(const QString& key)
{
    return call(HelperMethod::wazuhImportKey, { { QStringLiteral("key"), key } });
}

std::expected<QString, HelperError> HelperClient::wazuhInstall(const QString& packagePath)
{
    return call(HelperMethod::wazuhInstall, { { QStringLiteral("packagePath"), packagePath } });
}

std::expected<QString, HelperError> HelperClient::setTunnelService(bool enabled)
{
    return call(HelperMethod::setTunnelService, { { QStringLiteral("enabled"), enabled } });
}

// Run it off the main thread: with the service already enabled it pings, and those calls are
// refused there.
std::expected<HelperInstall, HelperInstallError> HelperClient::install()
{
    switch (m_settings.registration->status()) {
    case HelperRegistrationStatus::RequiresApproval:
        if (const auto prompted = m_settings.registration->openApprovalSettings(); !prompted)
            return std::unexpected(HelperInstallError(prompted.error().description()));
        // Returned even when the prompt was shown without error: nothing has been registered by
        // this call, so the caller has to come back after the approval.
        return std::unexpected(HelperInstallError(HelperError::refused(QStringLiteral("helper_requires_approval"))));
    case HelperRegistrationStatus::Enabled:
        return HelperInstall { .registered = false, .repair = repairIfOutOfDate() };
    case HelperRegistrationStatus::NotRegistered:
    case HelperRegistrationStatus::NotFound:
        break;
    }
    const auto registered = m_settings.registration->registerService();
    if (!registered) {
        Log::error(QStringLiteral("Helper registration failed: ") + registered.error().description());
        return std::unexpected(HelperInstallError(registered.error().description()));
    }
    // A fresh registration is not pinged here, hence no repair result.
    return HelperInstall { .registered = true, .repair = std::nullopt };
}

std::expected<QString, HelperError> HelperClient::uninstall()
{
    // The helper's units are the package's files: its removal takes them, so nothing is unregistered here.
    return call(HelperMethod::uninstall);
}

// Returns at once with 0 attempts when the first ping matches. Otherwise the result of the restart
// request is ignored, and the pings that follow decide whether the helper is back.
HelperRepair HelperClient::repairIfOutOfDate(std::stop_token stop)
{
    const auto version = ping();
    if (version)
        return { HelperRepair::Outcome::upToDate, *version, 0 };
    if (version.error().kind() == HelperError::Kind::protocolMismatch)
        Log::app().info(QStringLiteral("Helper is v%1 but this build speaks v%2; asking it to restart.")
                            .arg(version.error().installed())
                            .arg(version.error().expected()));
    else
        Log::app().info(QStringLiteral("Helper is registered but not answering; asking it to restart."));
    (void)call(HelperMethod::restartForUpdate);

    std::mutex pause;
    std::condition_variable_any woken;
    // With the default interval the waits add up to 4 x 1.5 = 6 seconds, plus the time the pings
    // themselves take.
    for (int attempt = 1; attempt <= repairPings; ++attempt) {
        {
            // The mutex is local and guards no data; the condition variable needs one to wait on.
            // As the predicate is always false, a spurious wakeup does not shorten the pause: it
            // ends at the interval or on a stop request.
            std::unique_lock guard(pause);
            (void)woken.wait_for(guard, stop, m_settings.repairPingInterval, [] { return false; });
            // The current attempt has not pinged yet, so it is not counted: a stop during the
            // third wait reports 2.
            if (stop.stop_requested())
                return { HelperRepair::Outcome::stillDown, 0, attempt - 1 };
        }
        const auto restarted = ping();
        if (restarted) {
            Log::app().info(
                QStringLiteral("Helper restarted at v%1 after %2 attempt(s).").arg(*restarted).arg(attempt));
            return { HelperRepair::Outcome::restarted, *restarted, attempt };
        }
    }
    Log::error(QStringLiteral("Helper did not come back after a restart request; sending the user to Login Items."));
    const auto prompted = m_settings.registration->openApprovalSettings();
    if (!prompted)
        Log::error(QStringLiteral("Could not ask for an administrator: ") + prompted.error().description());
    // The last field tells whether the approval prompt could be opened, so the caller knows if the
    // user has been asked.
    return { HelperRepair::Outcome::stillDown, 0, repairPings, prompted.has_value() };
}

} // namespace zarvo
