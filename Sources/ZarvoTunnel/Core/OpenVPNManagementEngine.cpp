#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"

#include "ZarvoRootService/OpenVPNProfileFilter.h"
#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <sys/socket.h>
#include <utility>

namespace zarvo {

namespace {

using namespace OpenVPNManagement;
using Name = TunnelEvent::Name;

constexpr int outputTailLines = 20;
constexpr auto managementConnectLimit = std::chrono::seconds(10);
constexpr auto destructionGrace = std::chrono::seconds(3);

struct PacketCounts
{
    quint64 received = 0;
    quint64 sent = 0;
};

// The device's own counters, read through getifaddrs so they come from the caller's network namespace.
PacketCounts devicePackets(const QString& interfaceName)
{
    PacketCounts counts;
    ifaddrs* list = nullptr;
    if (interfaceName.isEmpty() || ::getifaddrs(&list) != 0)
        return counts;
    const QByteArray name = interfaceName.toUtf8();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only the link-level entry carries statistics; a tun device has no link address to tell it by.
        if (entry->ifa_data && name == entry->ifa_name
            && (!entry->ifa_addr || entry->ifa_addr->sa_family == AF_PACKET)) {
            const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
            counts = PacketCounts { stats->rx_packets, stats->tx_packets };
            break;
        }
    }
    ::freeifaddrs(list);
    return counts;
}

// The argument of the profile's last line with this option, empty when it has none.
QString profileOption(const QByteArray& profile, const QByteArray& option)
{
    QString value;
    for (const QByteArray& line : profile.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == option)
            value = QString::fromUtf8(words[1]);
    }
    return value;
}

} // namespace

OpenVPNManagementEngine::OpenVPNManagementEngine(QString runtimeDirectory, QObject* parent)
    : QObject(parent)
    , m_runtimeDirectory(std::move(runtimeDirectory))
{
    m_stopTimer.setSingleShot(true);
    QObject::connect(&m_stopTimer, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->signal(SIGKILL);
    });
    m_holdTimer.setSingleShot(true);
    QObject::connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        send("hold release");
        if (m_awaiting == Awaiting::holdRelease)
            m_awaiting = Awaiting::nothing;
    });
    m_managementTimer.setSingleShot(true);
    QObject::connect(&m_managementTimer, &QTimer::timeout, this, [this] {
        failSession(QString(Name::disconnected), QStringLiteral("openvpn did not open its management interface"));
    });
    // openvpn's authenticated bytes come with its answer to "status"; the device's packets are read at once.
    m_liveness.setSampler([this] {
        send("status");
        if (!m_interfaceName.isEmpty())
            m_liveness.counted(TunnelLivenessCheck::Count::devicePackets, devicePackets(m_interfaceName).received);
    });
    QObject::connect(&m_liveness, &TunnelLivenessCheck::gone, this, &OpenVPNManagementEngine::restart);
}

OpenVPNManagementEngine::~OpenVPNManagementEngine()
{
    // Its end and last lines, queued to this engine, are dropped with it.
    if (m_process)
        m_process->stop(destructionGrace);
}

bool OpenVPNManagementEngine::isRunning() const
{
    return m_process != nullptr;
}

std::expected<void, TunnelEngineError> OpenVPNManagementEngine::connect(
    const QString& profile, const QString& username, const QString& password)
{
    if (m_process)
        return std::unexpected(TunnelEngineError {
            TunnelEngineError::Code::profileRejected, QStringLiteral("a tunnel is already running") });
    auto filtered = OpenVPNProfileFilter::filter(profile.toUtf8());
    if (!filtered)
        return std::unexpected(
            TunnelEngineError { TunnelEngineError::Code::profileRejected, filtered.error().description() });
    // Quoted now, so a refusal is the start's error and openvpn never runs with them.
    auto quotedUsername = quoted(username, QStringLiteral("user name"));
    auto quotedPassword = quoted(password, QStringLiteral("password"));
    const auto refused = [](const ArgumentError& error) {
        return std::unexpected(TunnelEngineError { TunnelEngineError::Code::credentialsRefused, error.description() });
    };
    if (!quotedUsername)
        return refused(quotedUsername.error());
    if (!quotedPassword)
        return refused(quotedPassword.error());

    // The profile copy and the socket live in a folder only root can enter (QTemporaryDir makes it 0700).
    QDir().mkpath(m_runtimeDirectory);
    auto directory = std::make_unique<QTemporaryDir>(m_runtimeDirectory + QStringLiteral("/session-XXXXXX"));
    const QString profilePath = directory->filePath(QStringLiteral("profile.ovpn"));
    QFile copy(profilePath);
    if (!directory->isValid()
        || !copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || copy.write(*filtered) != filtered->size() || !copy.flush())
        return std::unexpected(TunnelEngineError {
            TunnelEngineError::Code::profileUnreadable, QStringLiteral("the profile could not be staged") });
    copy.close();

    m_sessionDirectory = std::move(directory);
    const QString socketPath = m_sessionDirectory->filePath(QStringLiteral("management.sock"));
    m_offeredGroups = profileOption(*filtered, "tls-groups");
    m_quotedUsername = std::move(*quotedUsername);
    m_quotedPassword = std::move(*quotedPassword);
    setPhase(Phase::connecting);
    m_authFailureReported = false;
    m_transportFailureReported = false;
    m_interfaceName.clear();
    m_tunnelPeer.clear();
    m_serverPing.reset();
    m_exitReason.clear();
    m_outputTail.clear();
    m_managementBuffer.clear();
    m_bytesIn = m_bytesOut = 0;

    // Options after --config win over the profile's: management, retries and verbosity are ours.
    m_arguments = QStringList {
        QStringLiteral("--config"),
        profilePath,
        QStringLiteral("--management"),
        socketPath,
        QStringLiteral("unix"),
        QStringLiteral("--management-client"),
        QStringLiteral("--management-hold"),
        QStringLiteral("--management-query-passwords"),
        QStringLiteral("--auth-retry"),
        QStringLiteral("none"),
        QStringLiteral("--auth-nocache"),
        QStringLiteral("--script-security"),
        QStringLiteral("1"),
        QStringLiteral("--verb"),
        QStringLiteral("3"),
        QStringLiteral("--suppress-timestamps"),
        // Root only to make the device, its addresses and routes; then an unprivileged user that keeps them.
        QStringLiteral("--user"),
        QStringLiteral("nobody"),
        QStringLiteral("--group"),
        QStringLiteral("nogroup"),
        QStringLiteral("--persist-tun"),
        QStringLiteral("--persist-key"),
        // Sent in the peer info, so the server can tell the client build.
        QStringLiteral("--setenv"),
        QStringLiteral("IV_GUI_VER"),
        QStringLiteral("ZarvoClient macOS"),
    };
    // Held for the session, as openvpn may have to be started again.
    m_module = providerModule();
    if (m_module) {
        // Naming any provider replaces OpenSSL's implicit default, so the default is named too.
        m_arguments << QStringLiteral("--providers") << QStringLiteral("default") << m_module->loadPath();
    }
    if (!launch())
        return std::unexpected(TunnelEngineError { TunnelEngineError::Code::engineUnavailable, {} });
    return {};
}

bool OpenVPNManagementEngine::launch()
{
    const QString socketPath = m_sessionDirectory->filePath(QStringLiteral("management.sock"));
    // The socket file of an earlier openvpn of this session is in the way of the new listener.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        clearSession();
        return false;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, this, &OpenVPNManagementEngine::acceptManagement);

    OwnedProcess::Options options;
    options.workingDirectory = m_sessionDirectory->path();
    // The tunnel must not outlive the service.
    options.parentDeathSignal = SIGTERM;
    // openvpn loads the module that was checked, through this descriptor, whatever its path names now.
    if (m_module)
        options.inherited = { { m_module->descriptor(), m_module->descriptor() } };
    // Lines and the end come from the process's reader; only those of the current openvpn are taken.
    const auto onEngineThread = [this, number = ++m_processNumber](auto step) {
        QMetaObject::invokeMethod(
            this,
            [this, number, step] {
                if (number == m_processNumber)
                    step();
            },
            Qt::QueuedConnection);
    };
    options.line
        = [this, onEngineThread](const QByteArray& line) { onEngineThread([this, line] { processOutput(line); }); };
    options.exited
        = [this, onEngineThread](OwnedProcess::Exit exit) { onEngineThread([this, exit] { processFinished(exit); }); };
    auto process
        = OwnedProcess::start(m_program, m_arguments, QProcessEnvironment::systemEnvironment(), std::move(options));
    if (!process) {
        // Ends the session like any other failure, after connect() has returned.
        clearSession();
        const QString reason = QStringLiteral("openvpn could not be started: ") + process.error().description();
        onEngineThread([this, reason] {
            if (!m_process)
                emitEvent(TunnelEvent(Name::disconnected, reason, true));
        });
        return true;
    }
    m_process = std::move(*process);
    m_managementTimer.start(managementConnectLimit);
    return true;
}

void OpenVPNManagementEngine::relaunch()
{
    qInfo().noquote() << "tunnel: openvpn could not reopen the tun device as its unprivileged user; starting it again";
    m_exitReason.clear();
    m_outputTail.clear();
    m_managementBuffer.clear();
    m_transportFailureReported = false;
    m_liveness.stop();
    m_holdTimer.stop();
    m_stopTimer.stop();
    dropProcess();
    // openvpn's counts start again from nought with it.
    m_bytesIn = m_bytesOut = 0;
    if (!launch())
        emitEvent(TunnelEvent(Name::disconnected, QStringLiteral("openvpn could not be started again"), true));
}

std::optional<OpenSSLProviderModule::TrustedModule> OpenVPNManagementEngine::providerModule() const
{
    if (m_openSSLModules.isEmpty())
        return std::nullopt;
    auto module = OpenSSLProviderModule::openTrustedModule(m_openSSLModules);
    if (!module) {
        qWarning().noquote() << "tunnel: openvpn runs without the post-quantum TLS groups:"
                             << module.error().description();
        return std::nullopt;
    }
    return std::move(*module);
}

void OpenVPNManagementEngine::setPhase(Phase phase)
{
    // The tunnel is not up in any other phase: no check of it runs.
    if (phase != Phase::up)
        m_liveness.stop();
    m_phase = phase;
}

bool OpenVPNManagementEngine::wasUp() const
{
    return m_phase == Phase::up || m_phase == Phase::restartAsked || m_phase == Phase::reconnecting
        || m_phase == Phase::reopening;
}

void OpenVPNManagementEngine::disconnect()
{
    if (!m_process || m_phase == Phase::stopping)
        return;
    // openvpn stops already after a failure: the end is now the one asked for.
    const bool toldAlready = m_phase == Phase::ending;
    setPhase(Phase::stopping);
    if (toldAlready)
        return;
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        send("signal SIGTERM");
    else
        m_process->signal(SIGTERM);
    m_stopTimer.start(m_stopGrace);
}

void OpenVPNManagementEngine::restart(const QString& reason)
{
    if (!m_process || isStopping() || m_phase == Phase::reopening || !m_socket
        || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    // openvpn restarts already: its pause is cut short instead.
    if (m_awaiting == Awaiting::holdRelease) {
        if (m_holdTimer.isActive())
            m_holdTimer.start(0);
        return;
    }
    // Only a tunnel that is up is signalled. openvpn that is trying the server again already uses the network as it
    // is now; a signal would cut into its handshake or its password question, which it dies of when the signal
    // lands there ("could not read Auth username/password").
    if (m_phase != Phase::up) {
        qInfo().noquote() << "tunnel: openvpn is reaching the server again already; no restart for:" << reason;
        return;
    }
    setPhase(Phase::restartAsked);
    emitEvent(TunnelEvent(Name::reconnecting, reason, false));
    send("signal SIGUSR1");
}

void OpenVPNManagementEngine::checkLiveness(const QString& reason)
{
    if (m_phase == Phase::up)
        m_liveness.startAfterNetworkChange(reason);
}

TunnelStatistics OpenVPNManagementEngine::statistics() const
{
    TunnelStatistics statistics;
    if (!m_process)
        return statistics;
    statistics.bytesIn = m_bytesIn;
    statistics.bytesOut = m_bytesOut;
    // The device's receive side is what came out of the tunnel.
    const PacketCounts packets = devicePackets(m_interfaceName);
    statistics.packetsIn = packets.received;
    statistics.packetsOut = packets.sent;
    return statistics;
}

void OpenVPNManagementEngine::acceptManagement()
{
    QLocalSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    if (m_socket) {
        // Only openvpn knows the path, and it connects once.
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_managementTimer.stop();
    m_socket = socket;
    m_server->close();
    QObject::connect(m_socket, &QLocalSocket::readyRead, this, &OpenVPNManagementEngine::readManagement);
    send("log on");
    send("state on");
    send("bytecount 1");
    // openvpn holds again before every restart (ping-restart, a server's restart, SIGUSR1): handleHold releases
    // each; this one is for a hold announced before we were listening.
    send("hold release");
    m_awaiting = Awaiting::password;
    // An openvpn started again within the session continues its restart, which RECONNECTING has announced.
    if (m_phase == Phase::connecting)
        emitEvent(TunnelEvent(Name::connecting, {}, false));
    readManagement();
}

void OpenVPNManagementEngine::readManagement()
{
    while (m_socket) {
        m_managementBuffer += m_socket->read(maxLineBytes);
        const qsizetype end = m_managementBuffer.indexOf('\n');
        if (end < 0) {
            if (m_managementBuffer.size() > maxLineBytes) {
                failSession(QString(Name::disconnected), QStringLiteral("openvpn sent an overlong management line"));
                return;
            }
            if (m_socket->bytesAvailable() == 0)
                return;
            continue;
        }
        const QByteArray line = m_managementBuffer.left(end).trimmed();
        m_managementBuffer.remove(0, end + 1);
        handle(parse(line));
    }
}

void OpenVPNManagementEngine::handle(const Message& message)
{
    if (const auto* state = std::get_if<StateMessage>(&message))
        handleState(*state);
    else if (const auto* log = std::get_if<LogMessage>(&message))
        handleLog(log->text);
    else if (const auto* authenticated = std::get_if<AuthenticatedBytesMessage>(&message))
        m_liveness.counted(TunnelLivenessCheck::Count::authenticatedBytes, authenticated->bytes);
    else if (const auto* count = std::get_if<ByteCountMessage>(&message))
        noteByteCounts(count->bytesIn, count->bytesOut);
    else if (const auto* password = std::get_if<PasswordMessage>(&message))
        handlePassword(*password);
    else if (const auto* hold = std::get_if<HoldMessage>(&message))
        handleHold(*hold);
    else if (const auto* fatal = std::get_if<FatalMessage>(&message))
        m_exitReason = fatal->text;
    else if (const auto* other = std::get_if<OtherMessage>(&message);
             other && other->text.startsWith(QLatin1String("SUCCESS: 'Auth' password entered")))
        m_awaiting = Awaiting::nothing;
}

void OpenVPNManagementEngine::noteByteCounts(quint64 bytesIn, quint64 bytesOut)
{
    const auto now = std::chrono::steady_clock::now();
    if (bytesIn != m_bytesIn)
        m_lastReceived = now;
    m_sentSinceReceived = bytesIn == m_bytesIn && (m_sentSinceReceived || bytesOut != m_bytesOut);
    // A server that keeps its keep-alive promise is heard from within its interval; one that has been silent for
    // longer while we send gets the check, whose window counts the silence as waited. An idle tunnel sends
    // nothing (not even openvpn's own pings without a pushed interval) and is left alone.
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastReceived);
    if (m_phase == Phase::up && m_serverPing && m_sentSinceReceived
        && quiet > std::chrono::milliseconds(*m_serverPing) + TunnelLivenessCheck::keepAliveMargin)
        m_liveness.start(QStringLiteral("the server went silent"), quiet);
    // An idle tunnel's counts stand still between keep-alives: nothing to tell anyone then.
    if (bytesIn == m_bytesIn && bytesOut == m_bytesOut)
        return;
    m_bytesIn = bytesIn;
    m_bytesOut = bytesOut;
    if (m_byteCountObserver)
        m_byteCountObserver(m_bytesIn, m_bytesOut);
}

void OpenVPNManagementEngine::handleState(const StateMessage& state)
{
    if (state.name == QLatin1String("EXITING")) {
        if (m_exitReason.isEmpty())
            m_exitReason = state.description;
        return;
    }
    if (state.name == QLatin1String("RECONNECTING"))
        m_awaiting = Awaiting::holdRelease;
    else if (state.name == QLatin1String("AUTH"))
        m_awaiting = Awaiting::password;
    else if (state.name != QLatin1String("WAIT"))
        m_awaiting = Awaiting::nothing; // past the credentials: GET_CONFIG, ASSIGN_IP, CONNECTED ...
    const bool connected = state.name == QLatin1String("CONNECTED");
    const bool restarting = state.name == QLatin1String("RECONNECTING") || state.name == QLatin1String("CONNECTING");
    // openvpn names the signal we sent; restart() has said why we sent it.
    const bool announced = m_phase == Phase::restartAsked && state.name == QLatin1String("RECONNECTING");
    if ((connected || restarting) && !isStopping()) {
        // Each connection and each restart reports its own socket error.
        m_transportFailureReported = false;
        if (connected) {
            setPhase(Phase::up);
            m_lastReceived = std::chrono::steady_clock::now();
            m_sentSinceReceived = false;
        } else if (m_phase != Phase::restartAsked) {
            setPhase(wasUp() ? Phase::reconnecting : Phase::connecting);
        }
    }
    if (announced)
        return;
    if (auto event = OpenVPNLogInterpreter::eventForState(state))
        emitEvent(*event);
}

void OpenVPNManagementEngine::handleHold(const HoldMessage& hold)
{
    if (isStopping())
        return;
    // The pause is openvpn's connect-retry backoff, which it leaves to the management client while it holds. The
    // restart we asked for waits out none: the network is there again.
    int wait = hold.waitSeconds;
    if (m_phase == Phase::restartAsked) {
        wait = 0;
        setPhase(Phase::reconnecting);
    }
    m_holdTimer.start(std::chrono::seconds(wait));
}

void OpenVPNManagementEngine::handleLog(const QString& text)
{
    // Our own commands echoed back; the user name is among them.
    if (text.startsWith(QLatin1String("MANAGEMENT: ")))
        return;
    if (TunnelEngineDelegate* target = delegate())
        target->didLog(*this, OpenVPNLogInterpreter::redacted(text));
    if (m_keyExchangeObserver) {
        if (const auto group = OpenVPNLogInterpreter::keyExchangeGroup(text, m_offeredGroups))
            m_keyExchangeObserver(*group);
    }
    const OpenVPNLogInterpreter::LogFacts facts = OpenVPNLogInterpreter::interpret(text);
    if (!facts.interfaceName.isEmpty())
        m_interfaceName = facts.interfaceName;
    if (!facts.tunnelPeer.isEmpty())
        m_tunnelPeer = facts.tunnelPeer;
    if (facts.serverPing) {
        m_serverPing = facts.serverPing;
        m_liveness.setServerPing(m_serverPing);
    }
    if (!facts.interfaceName.isEmpty() || !facts.tunnelPeer.isEmpty())
        m_liveness.setProbeTarget(m_interfaceName, m_tunnelPeer);
    if (facts.transport && m_transportObserver)
        m_transportObserver(*facts.transport);
    if (!facts.event)
        return;
    if (facts.event->name() == Name::authFailed) {
        if (m_authFailureReported)
            return;
        m_authFailureReported = true;
    }
    if (facts.event->name() == Name::tunSetupFailed && wasUp() && !isStopping()) {
        // A restart that had to reopen the device, as openvpn's unprivileged user: the session goes on with an openvpn
        // started afresh once this one has exited.
        setPhase(Phase::reopening);
        return;
    }
    if (facts.event->name() == Name::transportError && m_phase == Phase::up) {
        // An ICMP error in the server's name says nothing of an up tunnel (openvpn itself ignores it over UDP), but a
        // server that has gone would leave openvpn waiting for its ping timer, a minute or more: a check of
        // authenticated traffic tells them apart within seconds.
        m_liveness.start(facts.event->info());
        return;
    }
    if (facts.event->name() == Name::transportError) {
        // openvpn repeats the socket error for every packet it resends.
        if (m_transportFailureReported)
            return;
        m_transportFailureReported = true;
    }
    emitEvent(*facts.event);
}

void OpenVPNManagementEngine::handlePassword(const PasswordMessage& password)
{
    if (password.verificationFailed) {
        if (!m_authFailureReported) {
            m_authFailureReported = true;
            emitEvent(TunnelEvent(Name::authFailed, {}, true));
        }
        return;
    }
    if (password.type != QLatin1String("Auth")) {
        failSession(QString(Name::unsupportedFeature),
            QStringLiteral("the profile asks for a password of the kind \"%1\"").arg(password.type));
        return;
    }
    // The values never reach a log or a command line.
    send("username \"Auth\" " + m_quotedUsername);
    send("password \"Auth\" " + m_quotedPassword);
}

void OpenVPNManagementEngine::processOutput(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    m_outputTail.append(text);
    if (m_outputTail.size() > outputTailLines)
        m_outputTail.removeFirst();
}

void OpenVPNManagementEngine::processFinished(OwnedProcess::Exit exit)
{
    if (!m_process)
        return;
    // What openvpn said just before it exited may still be in the socket; the exit closed its end.
    while (m_socket && m_socket->waitForReadyRead(100))
        readManagement();
    if (m_phase == Phase::reopening) {
        relaunch();
        return;
    }
    QString reason = m_exitReason;
    // openvpn stopped before it reached us, typically on an option or a provider it rejects: its own words.
    const bool requested = m_phase == Phase::stopping;
    const bool gaveUpAtStart = reason.isEmpty() && !m_socket && !requested;
    if (gaveUpAtStart)
        reason = OpenVPNLogInterpreter::earlyExitReason(m_outputTail);
    if (reason.isEmpty())
        reason = QStringLiteral("openvpn ") + exit.description();
    clearSession();
    emitEvent(TunnelEvent(Name::disconnected, reason, !requested));
}

void OpenVPNManagementEngine::failSession(const QString& name, const QString& info)
{
    if (name != Name::disconnected)
        emitEvent(TunnelEvent(name, info, true));
    m_exitReason = info;
    // The DISCONNECTED event comes from processFinished, with this reason.
    if (m_process && !isStopping()) {
        setPhase(Phase::ending);
        m_process->signal(SIGTERM);
        m_stopTimer.start(m_stopGrace);
    }
}

void OpenVPNManagementEngine::send(const QByteArray& command)
{
    if (m_socket)
        m_socket->write(command + '\n');
}

void OpenVPNManagementEngine::emitEvent(const TunnelEvent& event)
{
    if (TunnelEngineDelegate* target = delegate())
        target->didEmit(*this, event);
}

void OpenVPNManagementEngine::dropProcess()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    m_process.reset();
}

void OpenVPNManagementEngine::clearSession()
{
    m_stopTimer.stop();
    m_managementTimer.stop();
    m_holdTimer.stop();
    m_liveness.reset();
    setPhase(Phase::idle);
    m_awaiting = Awaiting::nothing;
    m_module.reset();
    m_serverPing.reset();
    // Ended already, or never started: this only joins its reader.
    dropProcess();
    m_sessionDirectory.reset();
    m_quotedUsername.clear();
    m_quotedPassword.clear();
    m_interfaceName.clear();
    m_tunnelPeer.clear();
    m_bytesIn = m_bytesOut = 0;
}

} // namespace zarvo
