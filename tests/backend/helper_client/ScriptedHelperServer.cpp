#include "ScriptedHelperServer.h"

#include "ZarvoFoundation/ChannelError.h"

#include <QLocalSocket>

#include <memory>

namespace zarvo::test {

ScriptedHelperServer::ScriptedHelperServer(Script script)
    : m_script(std::move(script))
{
    m_clock.start();
    m_server.listen(socketPath());
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            // Admitted at once, as the real helper admits a signed client.
            socket->write(*encodeFrame(encodeAdmittedFrame()));
            socket->flush();
            auto reader = std::make_shared<FrameReader>();
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
                reader->append(socket->readAll());
                while (true) {
                    const auto frame = reader->next();
                    if (!frame || !*frame)
                        return;
                    const auto call = decodeHelperRequest(**frame);
                    if (!call)
                        return;
                    m_received.append({ call->method, m_clock.elapsed() });
                    const std::optional<HelperReply> reply = m_script(*call);
                    if (!reply)
                        continue;
                    if (reply->code == -1) {
                        socket->abort();
                        return;
                    }
                    socket->write(*encodeHelperReply(call->id, *reply));
                }
            });
        }
    });
}

int ScriptedHelperServer::count(HelperMethod method) const
{
    return static_cast<int>(std::count_if(
        m_received.begin(), m_received.end(), [method](const Received& r) { return r.method == method; }));
}

ScriptedHelperServer::Script ScriptedHelperServer::versioned(int version, bool comesBackCurrent)
{
    auto current = std::make_shared<int>(version);
    return [current, comesBackCurrent](const HelperCall& call) -> std::optional<HelperReply> {
        switch (call.method) {
        case HelperMethod::ping:
            return HelperReply { 0, QString::number(*current) };
        case HelperMethod::restartForUpdate:
            if (comesBackCurrent)
                *current = helperProtocolVersion;
            return HelperReply { 0, QStringLiteral("restarting") };
        default:
            return HelperReply { 1, QStringLiteral("not_implemented") };
        }
    };
}

} // namespace zarvo::test
