#include "ZarvoHelper/Core/HelperService.h"

#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoHelper/Core/Containment.h"
#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/NetworkReset.h"
#include "ZarvoHelper/Core/OpenVPNSupervisor.h"
#include "ZarvoHelper/Core/SelfRemoval.h"
#include "ZarvoHelper/Core/TunnelServiceSwitch.h"
#include "ZarvoHelper/Core/UpdatePackage.h"
#include "ZarvoHelper/Core/WazuhControl.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/NoFollowFile.h"
#include "ZarvoRootService/PathConfinement.h"
#include "ZarvoRootService/ServiceAuthorisations.h"
#include "ZarvoRootService/StateFolderLog.h"

#include <QDir>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

namespace zarvo {

namespace {

constexpr qint64 maxLogLines = 5000;

QStringList pathArguments(HelperMethod method)
{
    switch (method) {
    case HelperMethod::startOpenVPN:
        return { QStringLiteral("configPath"), QStringLiteral("logPath") };
    case HelperMethod::readLog:
    case HelperMethod::installPackage:
        return { QStringLiteral("path") };
    case HelperMethod::wazuhInstall:
        return { QStringLiteral("packagePath") };
    default:
        return {};
    }
}

// Answered on the server's thread as they come, holding no worker.
bool isAnsweredAtOnce(HelperMethod method)
{
    return method == HelperMethod::ping || method == HelperMethod::openVPNStatus
        || method == HelperMethod::setLaunchAtLogin;
}

Refusal refusalFor(CallerRefusal why)
{
    switch (why) {
    case CallerRefusal::tooManyQuestions:
        return Refusal::tooManyQuestions;
    case CallerRefusal::tooManyCalls:
        return Refusal::tooManyCalls;
    case CallerRefusal::notAuthorized:
        break;
    }
    return Refusal::notAuthorized;
}

// The user whose things alone a call may touch; none when it may touch anyone's (authorised beyond the
// caller's own, or root's call).
std::optional<uid_t> onlyOwner(const AdmittedClient& client, bool beyondCaller)
{
    return beyondCaller || client.peer.uid == 0 ? std::nullopt : std::optional(client.peer.uid);
}

QString tunnelStatusText(const OpenVPNSupervisor::Status& status)
{
    return (status.running ? QStringLiteral("running|") : QStringLiteral("stopped|")) + QString::number(status.port)
        + QLatin1Char('|') + QString::number(status.pid);
}

} // namespace

HelperService::HelperService(HelperSettings settings, std::shared_ptr<const SignatureVerifier> verifier,
    std::shared_ptr<AuthorityQuestions> authority)
    : m_settings(std::move(settings))
    , m_dataRoots(m_settings.userDataRootBase)
    , m_verifier(std::move(verifier))
    , m_log(std::make_shared<LimitedLog>(QStringLiteral("helper"), &HelperLog::write))
    , m_supervisor(std::make_unique<OpenVPNSupervisor>(m_settings, m_log))
    , m_authorisation(QStringLiteral("helper"), ServiceAuthorisations::helper(), std::move(authority), m_log)
    , m_timers(std::make_unique<QObject>())
{
}

HelperService::~HelperService() = default;

std::optional<QString> HelperService::confine(const QString& path, const AdmittedClient& client) const
{
    const std::optional<QString> root = m_dataRoots.rootFor(client.peer.uid);
    if (!root)
        return std::nullopt;
    return confinedPath(path, *root, client.peer.uid);
}

bool HelperService::isAgentLog(const HelperCall& call) const
{
    // The endpoint agent's logs may be read where the agent keeps them, and nothing else of its folder:
    // its keys are there too.
    const QString path = call.arguments.value(QLatin1String("path")).toString();
    return call.method == HelperMethod::readLog && path.startsWith(m_settings.agentFolder + QLatin1Char('/'))
        && confinedPath(path, m_settings.agentFolder + QStringLiteral("/logs"), std::nullopt).has_value();
}

bool HelperService::confinesAll(const HelperCall& call, const AdmittedClient& client) const
{
    for (const QString& name : pathArguments(call.method)) {
        if (!isAgentLog(call) && !confine(call.arguments.value(name).toString(), client))
            return false;
    }
    return true;
}

bool HelperService::reachesBeyondCaller(const HelperCall& call, const AdmittedClient& client) const
{
    switch (call.method) {
    case HelperMethod::containProcess: {
        const auto owner = ProcessTable::realUid(call.arguments.value(QLatin1String("pid")).toInt());
        return owner && *owner != client.peer.uid;
    }
    case HelperMethod::stopOpenVPN: {
        const OpenVPNSupervisor::Status status = m_supervisor->status();
        return status.running && status.owner != client.peer.uid;
    }
    case HelperMethod::forceReset: {
        const OpenVPNSupervisor::Status status = m_supervisor->status();
        if (status.running && status.owner != client.peer.uid)
            return true;
        // The reset ends the tunnel service's openvpn too, whose user cannot be told from here.
        const QList<NetworkReset::ProductOpenVPN> running = NetworkReset::productOpenVPNProcesses(m_settings);
        return std::any_of(running.cbegin(), running.cend(), [&status](const NetworkReset::ProductOpenVPN& process) {
            return !status.running || process.pid != status.pid;
        });
    }
    case HelperMethod::readLog:
        return isAgentLog(call);
    case HelperMethod::wazuhService: {
        const QString action = call.arguments.value(QLatin1String("action")).toString();
        return action != QLatin1String("start") && action != QLatin1String("restart");
    }
    default:
        return false;
    }
}

void HelperService::onWorker(std::function<void()> work) const
{
    m_workers.async(std::move(work));
}

bool HelperService::handle(
    const HelperCall& call, const AdmittedClient& client, const SharedReply& reply, const QObject& connection) const
{
    // Nothing of the machine to read: decided and answered on this thread.
    if (isAnsweredAtOnce(call.method)) {
        decide(call, client, reply, false, true, connection, {});
        return true;
    }
    PerUserLimit::Slot slot = m_callsInFlight.take(client.peer.uid);
    if (!slot) {
        (void)m_authorisation.refuse(
            QLatin1String(helperMethodInfo(call.method).name), client.peer, CallerRefusal::tooManyCalls);
        return false;
    }
    // What the call reaches and where its paths lead are read from the machine (a /proc walk, links resolved): on a
    // worker, in the caller's place among their calls in flight, never on the thread that answers everyone.
    onWorker([this, call, client, reply, slot, connection = QPointer<const QObject>(&connection)] {
        const bool beyond = reachesBeyondCaller(call, client);
        const bool confined = confinesAll(call, client);
        QMetaObject::invokeMethod(
            m_timers.get(),
            [this, call, client, reply, slot, connection, beyond, confined] {
                if (connection)
                    decide(call, client, reply, beyond, confined, *connection, slot);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void HelperService::decide(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply,
    bool beyondCaller, bool confined, const QObject& connection, const PerUserLimit::Slot& slot) const
{
    m_authorisation.decide(QLatin1String(helperMethodInfo(call.method).name), client.peer, beyondCaller, connection,
        [this, call, client, reply, beyondCaller, confined, slot](const CallerAuthorisation::Decision& decision) {
            if (decision)
                proceed(call, client, reply, beyondCaller, confined, slot);
            else
                (*reply)(1, Refusals::word(refusalFor(decision.error())));
        });
}

void HelperService::proceed(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply,
    bool beyondCaller, bool confined, const PerUserLimit::Slot& slot) const
{
    switch (call.method) {
    case HelperMethod::ping:
        (*reply)(0, QString::number(helperProtocolVersion));
        return;
    case HelperMethod::restartForUpdate:
        (*reply)(0, QStringLiteral("restarting"));
        // Time for the reply to leave; the service manager starts the installed program on the next call.
        later(0.5, [] { std::exit(0); });
        return;
    case HelperMethod::openVPNStatus: {
        // Anyone may ask; another user's tunnel shows only that it runs.
        OpenVPNSupervisor::Status status = m_supervisor->status();
        if (status.owner != client.peer.uid && client.peer.uid != 0)
            status = { status.running, 0, 0, status.owner };
        (*reply)(0, tunnelStatusText(status));
        return;
    }
    case HelperMethod::setLaunchAtLogin:
        (*reply)(0, QStringLiteral("unused_app_registers_login_item"));
        return;
    default:
        break;
    }
    if (!confined) {
        (*reply)(1, Refusals::word(Refusal::pathOutsideSandbox));
        return;
    }
    // The slot goes with the work, which counts among the caller's calls in flight until it is done.
    onWorker([this, call, client, reply, beyondCaller, slot] { serve(call, client, reply, beyondCaller, slot); });
}

void HelperService::serve(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply,
    bool beyondCaller, const PerUserLimit::Slot& slot) const
{
    const auto text = [&call](const char* name) { return call.arguments.value(QLatin1String(name)).toString(); };
    switch (call.method) {
    case HelperMethod::containProcess: {
        const QJsonValue startTime = call.arguments.value(QLatin1String("startTime"));
        const auto outcome = Containment::contain(call.arguments.value(QLatin1String("pid")).toInt(), text("action"),
            startTime.isUndefined() ? std::nullopt
                                    : std::optional(static_cast<quint64>(std::max(0.0, startTime.toDouble()))),
            onlyOwner(client, beyondCaller), *m_log, client.peer.uid);
        (*reply)(outcome.ok ? 0 : 1, outcome.detail);
        return;
    }
    case HelperMethod::startOpenVPN: {
        const auto started = m_supervisor->start({ text("openvpnPath"), *confine(text("configPath"), client),
            *confine(text("logPath"), client), text("device"), text("devType"), client.peer.uid });
        if (started)
            (*reply)(0, QString::number(started->port) + QLatin1Char('|') + started->password);
        else
            (*reply)(1, Refusals::word(started.error()));
        return;
    }
    case HelperMethod::stopOpenVPN:
        stopOpenVPN(client, reply, beyondCaller);
        return;
    case HelperMethod::forceReset:
        forceReset(client, reply, beyondCaller);
        return;
    case HelperMethod::readLog:
        readLog(call, client, reply);
        return;
    case HelperMethod::installPackage: {
        // The confined path has its links resolved: a different path came through a link.
        const QString confined = *confine(text("path"), client);
        if (confined != QDir::cleanPath(text("path")))
            (*reply)(1, Refusals::word(Refusal::symlinkRedirect));
        else
            installPackage(confined, client, reply, slot);
        return;
    }
    case HelperMethod::uninstall:
        uninstall(reply);
        return;
    case HelperMethod::wazuhStatus:
        (*reply)(0, WazuhControl::statusJSON(m_settings));
        return;
    case HelperMethod::setTunnelService: {
        const auto switched
            = TunnelServiceSwitch::set(m_settings, call.arguments.value(QLatin1String("enabled")).toBool());
        (*reply)(switched ? 0 : 1, switched ? *switched : switched.error());
        return;
    }
    default:
        break;
    }
    const WazuhControl::Result result = [&] {
        switch (call.method) {
        case HelperMethod::wazuhService:
            // Any user may start the agent: what a failing start logs goes through their limit.
            return WazuhControl::serviceResult(m_settings, text("action"),
                [log = m_log, user = QString::number(client.peer.uid)](const QString& kind, const QString& line) {
                    log->write(user, kind + QStringLiteral(" for uid ") + user, line);
                });
        case HelperMethod::wazuhSetManager:
            return WazuhControl::setManager(m_settings, text("address"));
        case HelperMethod::wazuhImportKey:
            return WazuhControl::importKey(m_settings, text("key"));
        case HelperMethod::wazuhEnroll:
            return WazuhControl::enroll(m_settings, text("manager"), text("agentName"), text("password"));
        case HelperMethod::wazuhInstall:
            return WazuhControl::install(m_settings, *confine(text("packagePath"), client), client.peer.uid);
        case HelperMethod::wazuhUninstall:
            return WazuhControl::uninstall(m_settings);
        default:
            return WazuhControl::Result { false, QStringLiteral("not_implemented") };
        }
    }();
    (*reply)(result.ok ? 0 : 1, result.detail);
}

void HelperService::stopOpenVPN(const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const
{
    const auto stopped = m_supervisor->stopOwnedBy(onlyOwner(client, beyondCaller));
    if (stopped) {
        (*reply)(0, QStringLiteral("stopped"));
        return;
    }
    (void)m_authorisation.refuse(QStringLiteral("stopOpenVPN"), client.peer, CallerRefusal::notAuthorized);
    (*reply)(1, Refusals::word(stopped.error()));
}

void HelperService::forceReset(const AdmittedClient& client, const SharedReply& reply, bool beyondCaller) const
{
    if (const auto reset = NetworkReset::run(m_settings, *m_supervisor, onlyOwner(client, beyondCaller)); !reset) {
        (void)m_authorisation.refuse(QStringLiteral("forceReset"), client.peer, CallerRefusal::notAuthorized);
        (*reply)(1, Refusals::word(reset.error()));
        return;
    }
    (*reply)(0, QStringLiteral("reset"));
}

void HelperService::later(double seconds, std::function<void()> work) const
{
    QObject* timers = m_timers.get();
    QMetaObject::invokeMethod(
        timers,
        [timers, delay = m_settings.seconds(seconds), work = std::move(work)] {
            QTimer::singleShot(delay, timers, work);
        },
        Qt::QueuedConnection);
}

void HelperService::installPackage(
    const QString& path, const AdmittedClient& client, const SharedReply& reply, const PerUserLimit::Slot& slot) const
{
    auto staged = UpdatePackage::stage(m_settings, *m_verifier, path, client.peer.uid);
    if (!staged) {
        (*reply)(1, Refusals::word(staged.error()));
        return;
    }
    HelperLog::write(QStringLiteral("helper: installing update package ") + path);
    (*reply)(0, QStringLiteral("installing"));
    // The installer replaces and restarts this service: the reply is given time to leave first.
    later(0.3, [this, package = std::make_shared<StagingFolder>(std::move(*staged)), slot] {
        onWorker([this, package, slot] { UpdatePackage::install(m_settings, *package); });
    });
}

void HelperService::uninstall(const SharedReply& reply) const
{
    // One administrator act removes everything this product put on the machine: the endpoint agent it
    // installed goes first, under the same authorisation.
    QStringList problems;
    if (const WazuhControl::Result agent = WazuhControl::uninstall(m_settings); !agent.ok)
        problems.append(QStringLiteral("the endpoint security agent could not be removed (") + agent.detail
            + QStringLiteral("); an administrator can remove it with \"sudo apt purge wazuh-agent\""));
    problems += SelfRemoval::prepare(m_settings);
    if (problems.isEmpty())
        (*reply)(0, QStringLiteral("uninstalled"));
    else
        (*reply)(1, problems.join(QStringLiteral("; ")));
    later(15, &SelfRemoval::watchdog);
    later(0.5, [this] { onWorker([this] { SelfRemoval::tearDown(m_settings, *m_supervisor); }); });
}

void HelperService::readLog(const HelperCall& call, const AdmittedClient& client, const SharedReply& reply) const
{
    const QString path = call.arguments.value(QLatin1String("path")).toString();
    const qint64 lines = std::clamp<qint64>(
        static_cast<qint64>(call.arguments.value(QLatin1String("lines")).toDouble()), 1, maxLogLines);
    const std::optional<QString> confined = confine(path, client);
    // A frame holds no more of the log than its size, escaped or not: so much is read, whatever the lines' length, and
    // one byte more, which tells whether the first line read is whole.
    const qsizetype readBytes = maxFrameSize + 1;
    // Agent logs belong to the agent, the user's logs to the user, and the log of the user's openvpn to the
    // helper, which keeps it for them.
    std::expected<QByteArray, NoFollowFile::OpenError> tail;
    if (!confined)
        tail = NoFollowFile::readFileTail(path, std::nullopt, readBytes);
    else if (m_supervisor->keepsLogNamed(client.peer.uid, *confined))
        tail = StateFolderLog::newest(
            m_settings.userLogFolder, client.peer.uid, QLatin1String(OpenVPNSupervisor::logName), readBytes);
    else
        tail = NoFollowFile::readFileTail(*confined, client.peer.uid, readBytes);
    if (!tail) {
        (*reply)(1, QStringLiteral("no_log_file"));
        return;
    }
    // The last lines, as the tail's bytes: each reply of a user's several workers is built once, in the frame,
    // with as many of them as fit it.
    const QByteArrayView text = lastWholeLines(wholeLinesOfTail(*tail, maxFrameSize), lines);
    if (!text.isValidUtf8()) {
        (*reply)(1, QStringLiteral("no_log_file"));
        return;
    }
    reply->utf8(0, text, ReplyOnce::Message::lines);
}

} // namespace zarvo
