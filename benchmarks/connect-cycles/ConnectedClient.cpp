// The real client, connected through the real tunnel service, for scripts/measure-connected-idle --client: the
// program as installed on an Xvfb desktop with openbox, a fresh home, enrolled through its form against the
// management-server fixture, connecting with its power button through ZarvoTunnel to openvpn in a network-namespace
// pair, behind which the transfer relay listens on the gateway's tunnel address as a deployment's does. Needs root.
//
// Prints "client <pid>" and then "ready" once the window shows the network page, disconnected. Then reads
// commands, one a line, and answers each with one line once done:
//   connect      presses the power button; "connected" once the service and the button say so
//   disconnect   presses it again; "disconnected" likewise
//   minimise     "minimised"
//   restore      "restored", the window raised and active again
// A failure ends it with the reason on standard error. At the end of its input (the script done, interrupted or
// gone) or on SIGINT, SIGTERM or SIGHUP it stops the client and removes its namespaces, processes and files.
#include "BenchmarkTunnel.h"
#include "ClientWindow.h"
#include "ManagementServer.h"
#include "TransferRelay.h"
#include "XvfbDesktop.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/OwnedThread.h"
#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <QFile>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <sched.h>
#include <string>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

const QString windowTitle = QStringLiteral("Zarvo Client");
const QString email = QStringLiteral("user@example.com");
// The device the fixture enrols, as its openvpn server knows it.
const QString deviceID = QStringLiteral("device-1");

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Without SA_RESTART, so a read waiting for the next command ends at once.
void stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction(signal, &action, nullptr);
}

using Result = std::expected<void, QString>;

// The transfer relay behind the gateway, on the openvpn server's tunnel address, on a thread of its own in the
// server's namespace. Without it the client's relay connection is refused and tried again every 3 s, which a
// client connected to a deployment does not pay.
class GatewayRelay final
{
public:
    explicit GatewayRelay(const QString& serverNamespace)
        : m_serverNamespace(serverNamespace)
    {
        m_context.moveToThread(m_thread.get());
    }

    ~GatewayRelay()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_relay.reset(); }, Qt::BlockingQueuedConnection);
    }

    GatewayRelay(const GatewayRelay&) = delete;
    GatewayRelay& operator=(const GatewayRelay&) = delete;

    Result listen()
    {
        Result outcome;
        QMetaObject::invokeMethod(
            &m_context, [&] { outcome = listenHere(); }, Qt::BlockingQueuedConnection);
        return outcome;
    }

private:
    Result listenHere()
    {
        const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + m_serverNamespace);
        const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return std::unexpected(QStringLiteral("cannot open ") + QString::fromUtf8(path));
        const int entered = ::setns(descriptor, CLONE_NEWNET);
        ::close(descriptor);
        if (entered != 0)
            return std::unexpected(QStringLiteral("cannot enter the server namespace"));
        m_relay = std::make_unique<TransferRelay>(QString::fromLatin1(OpenVPNTestServer::tunnelAddress));
        if (!m_relay->listen())
            return std::unexpected(QStringLiteral("the relay cannot listen on the gateway's tunnel address"));
        return {};
    }

    QString m_serverNamespace;
    QObject m_context; // lives on m_thread, and goes after it has ended
    OwnedThread m_thread = startOwnedThread(QStringLiteral("GatewayRelay"));
    std::unique_ptr<TransferRelay> m_relay; // made and ended on m_thread
};

class ConnectedClient final
{
public:
    explicit ConnectedClient(const QString& root)
        : m_root(root)
    {
    }

    ~ConnectedClient()
    {
        if (m_client.state() == QProcess::NotRunning)
            return;
        m_client.terminate();
        if (!m_client.waitForFinished(20000))
            m_client.kill();
        m_client.waitForFinished();
    }

    ConnectedClient(const ConnectedClient&) = delete;
    ConnectedClient& operator=(const ConnectedClient&) = delete;

    Result start()
    {
        TunnelServiceHarness::Options options;
        options.server.username = deviceID;
        options.server.password = QString::fromLatin1(TunnelCredentials::noMFACode);
        auto started = TunnelServiceHarness::start(m_root, options);
        if (!started)
            return std::unexpected(started.error());
        m_harness = std::move(started->harness);
        m_service = std::move(started->service);
        m_relay = std::make_unique<GatewayRelay>(m_harness->netns().serverNamespace());
        if (const auto listening = m_relay->listen(); !listening)
            return listening;
        // The management server's thread, the display and the program all live in the client namespace.
        if (!m_harness->enterClientNamespace())
            return std::unexpected(QStringLiteral("cannot enter the client namespace"));
        m_management = std::make_unique<ManagementServer>();
        if (!m_management->startError().isEmpty())
            return std::unexpected(m_management->startError());
        // The device's first socket receives its profile, as an enrolled device's does.
        ConnectionScript firstSocket;
        firstSocket.textFramesOnOpen
            = { QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("new_cert") },
                                  { QStringLiteral("ovpn"), QString::fromUtf8(m_harness->clientProfile()) } })
                      .toJson(QJsonDocument::Compact) };
        m_management->setConnectionScripts({ firstSocket });
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_management->caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        Preferences::setAutoConnect(false);
        auto desktop = XvfbDesktop::start();
        if (!desktop)
            return std::unexpected(desktop.error());
        m_desktop = std::move(*desktop);
        if (const auto launched = launch(); !launched)
            return launched;
        return enrol();
    }

    qint64 processId() const { return m_client.processId(); }

    Result connect()
    {
        if (const auto started = press([&] { return !isStopped(serviceStatus()); }, "the tunnel starting"); !started)
            return started;
        if (const auto up = waitFor([&] { return serviceStatus() == NEVPNStatus::connected; }, "the tunnel up"); !up)
            return up;
        return waitFor([&] { return showsGlyph(connectedGlyph); }, "the button connected");
    }

    Result disconnect()
    {
        if (const auto stopping
            = press([&] { return serviceStatus() != NEVPNStatus::connected; }, "the tunnel stopping");
            !stopping)
            return stopping;
        if (const auto down = waitFor([&] { return isStopped(serviceStatus()); }, "the tunnel down"); !down)
            return down;
        return waitFor(
            [&] { return showsGlyph(disconnectedGlyph) && !showsGlyph(connectedGlyph); }, "the button disconnected");
    }

    Result minimise() { return xdotool({ QStringLiteral("windowminimize"), QStringLiteral("--sync") }); }
    Result restore() { return xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync") }); }

private:
    // The program as installed, but systemd (absent here) reports the tunnel service's socket unit enabled: a
    // private mount namespace puts a stand-in over systemctl for the program alone.
    Result launch()
    {
        const QString systemctl = m_root + QStringLiteral("/systemctl");
        if (!Files::writeBytes(
                "#!/bin/sh\necho enabled\n", systemctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return std::unexpected(QStringLiteral("cannot write ") + systemctl);
        QProcessEnvironment environment = m_desktop->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ZARVO_TUNNEL_SOCKET"), m_service->socketPath());
        environment.insert(QStringLiteral("HOME"), m_root + QStringLiteral("/home"));
        m_client.setProcessEnvironment(environment);
        m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_client.setStandardOutputFile(QProcess::nullDevice());
        m_client.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$0\" /usr/bin/systemctl && exec \"$1\""), systemctl,
                QCoreApplication::applicationDirPath() + QStringLiteral("/ZarvoClient") });
        if (!m_client.waitForStarted())
            return std::unexpected(QStringLiteral("the client did not start: ") + m_client.errorString());
        return waitFor(
            [&] {
                m_window = m_desktop->findWindow(windowTitle);
                return m_window != 0 && m_desktop->isActive(m_window);
            },
            "its window");
    }

    // The window opens with the caret in the form's first field.
    Result enrol()
    {
        for (const auto& [typing, text] : { std::pair { true, email }, { false, QStringLiteral("Tab") },
                 { true, m_management->companyName() }, { false, QStringLiteral("Tab") },
                 { true, QStringLiteral("token-1") }, { false, QStringLiteral("Return") } }) {
            if (const auto done = typing ? m_desktop->type(text) : m_desktop->key(text); !done)
                return done;
        }
        const auto enrolled = waitFor(
            [] {
                const auto account = Accounts::active();
                return account && account->deviceID == deviceID;
            },
            "the account enrolled");
        if (!enrolled)
            return enrolled;
        const auto profiled = waitFor(
            [&] {
                const auto profile = Files::readBytes(Accounts::ovpnURL(*Accounts::active()), 1 << 20);
                return profile && *profile == m_harness->clientProfile();
            },
            "the profile from the management server");
        if (!profiled)
            return profiled;
        const QImage gate = capture();
        if (gate.isNull())
            return std::unexpected(QStringLiteral("no capture of the window"));
        if (const auto clicked = m_desktop->click(m_window, enterButton.x, enterButton.y); !clicked)
            return clicked;
        return waitFor(
            [&] {
                const QImage page = capture();
                return !page.isNull()
                    && page.pixel(enterButton.x, enterButton.y) != gate.pixel(enterButton.x, enterButton.y)
                    && shows(page, glyphArea, disconnectedGlyph);
            },
            "the network page");
    }

    // Presses the power button until `started`: a press the button ignores while it finishes the last stop
    // changes nothing, and one it takes changes the service's state within seconds.
    Result press(const std::function<bool()>& started, const char* what)
    {
        Result outcome;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (const auto clicked = m_desktop->click(m_window, powerButton.x, powerButton.y); !clicked)
                return clicked;
            outcome = waitFor(started, what, std::chrono::seconds(10));
            if (outcome || stopRequested)
                return outcome;
        }
        return outcome;
    }

    Result xdotool(QStringList arguments)
    {
        arguments.append(QString::number(m_window));
        const auto ran = m_desktop->run(QStringLiteral("xdotool"), arguments);
        if (!ran)
            return std::unexpected(ran.error());
        return {};
    }

    QImage capture() const { return m_desktop->capture(m_window, m_root + QStringLiteral("/window.png")); }
    bool showsGlyph(const QColor& colour) const { return shows(capture(), glyphArea, colour); }

    NEVPNStatus serviceStatus() const
    {
        return TunnelProviderManager(m_service->socketPath()).status().value_or(NEVPNStatus::invalid);
    }

    // Asks at most ten times a second: each question is a connection to the service or a capture.
    static Result waitFor(const std::function<bool()>& condition, const char* what,
        std::chrono::seconds patience = std::chrono::seconds(90))
    {
        QDeadlineTimer deadline(patience);
        while (!stopRequested && !condition()) {
            if (deadline.hasExpired())
                return std::unexpected(QStringLiteral("never saw %1").arg(QLatin1String(what)));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(100);
        }
        if (stopRequested)
            return std::unexpected(QStringLiteral("stopped"));
        return {};
    }

    QString m_root;
    std::unique_ptr<NetnsTunnelHarness> m_harness;
    std::unique_ptr<GatewayRelay> m_relay; // before the harness's namespaces go
    std::unique_ptr<ZarvoTunnelProcess> m_service;
    std::unique_ptr<ManagementServer> m_management;
    std::unique_ptr<XvfbDesktop> m_desktop;
    QProcess m_client;
    qulonglong m_window = 0;
};

Result answer(ConnectedClient& client, const std::string& command)
{
    const std::map<std::string, std::pair<std::function<Result()>, const char*>> commands {
        { "connect", { [&] { return client.connect(); }, "connected" } },
        { "disconnect", { [&] { return client.disconnect(); }, "disconnected" } },
        { "minimise", { [&] { return client.minimise(); }, "minimised" } },
        { "restore", { [&] { return client.restore(); }, "restored" } },
    };
    const auto found = commands.find(command);
    if (found == commands.end())
        return std::unexpected(QStringLiteral("unknown command: ") + QString::fromStdString(command));
    const auto done = found->second.first();
    if (done)
        std::printf("%s\n", found->second.second);
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root: network namespaces\n");
        return 2;
    }
    stopOnSignals();
    QCoreApplication application(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zarvo-connected-client-XXXXXX"));
    useDataUnder(root.path());
    ConnectedClient client(root.path());
    auto outcome = client.start();
    if (outcome) {
        std::printf("client %lld\nready\n", client.processId());
        std::fflush(stdout);
    }
    std::string command;
    while (outcome && !stopRequested && std::getline(std::cin, command)) {
        outcome = answer(client, command);
        std::fflush(stdout);
    }
    if (!outcome) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.error()));
        return 2;
    }
    return 0;
}
