#include "FuzzSupport.h"
#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <cstdlib>

namespace {

using namespace zarvo;
using fuzz::require;

class QuietDelegate final : public TunnelEngineDelegate
{
public:
    int establishTunnelWith(TunnelEngine&, const TunnelSettings&) override { return -1; }
    void didEmit(TunnelEngine&, const TunnelEvent&) override { }
    void didLog(TunnelEngine&, const QString&) override { }
};

// Credentials whose quoting matters: the engine sends them only inside their quotes.
const QString userName = QStringLiteral("ana \"the\" \\admin");
const QString password = QStringLiteral("p\"a\\ss word");

// The commands the engine means to send, and nothing else.
bool isKnownCommand(const QByteArray& line)
{
    static const QList<QByteArray> commands { "log on", "state on", "bytecount 1", "hold release", "signal SIGTERM",
        "signal SIGUSR1", "status", "username \"Auth\" " + *OpenVPNManagement::quoted(userName),
        "password \"Auth\" " + *OpenVPNManagement::quoted(password) };
    return commands.contains(line);
}

// The engine as the tunnel service runs it, with a stand-in for openvpn that only waits: this side takes
// openvpn's place on the management socket.
class Session
{
public:
    Session()
    {
        const QString program = fuzz::processRoot() + QStringLiteral("/openvpn");
        QFile script(program);
        if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexec sleep 3600\n") < 0
            || !script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            std::abort();
        script.close();
        m_engine.setOpenVPNProgram(program);
        m_engine.setStopGrace(std::chrono::milliseconds(200));
        m_engine.setDelegate(&m_delegate);
    }

    // Sends openvpn's lines and a hold that asks for nothing but a release; returns what the engine wrote in
    // answer (up to that release, or until it ended the session).
    QByteArray exchange(const QByteArray& lines)
    {
        if (!m_socket && !start())
            return {};
        m_written.clear();
        m_socket->write(lines + ">HOLD:Waiting for hold release:0\n");
        waitFor([&] { return m_written.endsWith("hold release\n") || !m_socket; });
        return m_written;
    }

private:
    bool start()
    {
        // The session before has ended, and its folder gone with it.
        waitFor([&] { return !m_engine.isRunning(); });
        require(m_engine.connect(QStringLiteral("client\nremote 198.18.0.1\n"), userName, password).has_value(),
            "a session starts");
        const QString runtime = fuzz::processRoot() + QStringLiteral("/run");
        const QStringList sessions = QDir(runtime).entryList({ QStringLiteral("session-*") }, QDir::Dirs);
        require(sessions.size() == 1, "the session has its folder");
        m_written.clear();
        m_socket = std::make_unique<QLocalSocket>();
        m_socket->connectToServer(runtime + u'/' + sessions.first() + QStringLiteral("/management.sock"));
        require(m_socket->waitForConnected(5000), "the management socket takes openvpn");
        QObject::connect(m_socket.get(), &QLocalSocket::readyRead, [this] { m_written += m_socket->readAll(); });
        waitFor([&] { return m_written.endsWith("hold release\n"); });
        require(m_written == "log on\nstate on\nbytecount 1\nhold release\n", "the engine opens with its commands");
        m_written.clear();
        return true;
    }

    void waitFor(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (m_socket && m_socket->state() != QLocalSocket::ConnectedState) {
                m_written += m_socket->readAll();
                m_socket.reset();
            }
        }
    }

    QuietDelegate m_delegate;
    OpenVPNManagementEngine m_engine { fuzz::processRoot() + QStringLiteral("/run") };
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_written;
};

} // namespace

// What openvpn sends on its management socket (states, logs, byte counts, holds, password requests, anything a
// line may hold), a line at a time. Nothing it sends makes the engine write a command it did not mean: each line
// written is one of its commands, with the credentials only in their quotes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Session* session = new Session;
    QByteArray lines = fuzz::bytes(data, std::min<std::size_t>(size, 16 * 1024));
    if (!lines.isEmpty() && !lines.endsWith('\n'))
        lines += '\n';
    const QByteArray written = session->exchange(lines);
    for (const QByteArray& line : written.split('\n').mid(0, written.count('\n')))
        require(isKnownCommand(line), "each line the engine writes is one of its commands");
    require(written.isEmpty() || written.endsWith('\n'), "the engine writes whole lines");
    return 0;
}
