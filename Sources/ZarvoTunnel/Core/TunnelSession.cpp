#include "ZarvoTunnel/Core/TunnelSession.h"

#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <QDebug>

namespace zarvo {

using Name = TunnelEvent::Name;

TunnelSession::TunnelSession(uid_t owner, TunnelLogFile log, const QString& runtimeDirectory, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_log(std::move(log))
    , m_engine(runtimeDirectory)
{
    m_engine.setDelegate(this);
    m_engine.setTransportObserver([this](const OpenVPNLogInterpreter::Transport& transport) {
        writeLine(TunnelEventLog::transportEstablished(transport.remote, transport.port, transport.proto));
    });
    m_engine.setKeyExchangeObserver([this](const QString& group) { writeLine(TunnelEventLog::keyExchange(group)); });
    m_engine.setByteCountObserver(
        [this](quint64 bytesIn, quint64 bytesOut) { emit trafficCounted(m_owner, bytesIn, bytesOut); });
}

TunnelSession::~TunnelSession()
{
    m_engine.setDelegate(nullptr);
}

std::expected<void, TunnelEngineError> TunnelSession::start(
    const QString& profile, const QString& username, const QString& password)
{
    auto started = m_engine.connect(profile, username, password);
    if (started)
        setStatus(NEVPNStatus::connecting);
    return started;
}

void TunnelSession::refuse(const TunnelEngineError& error)
{
    writeEvent(TunnelEvent(Name::unsupportedFeature, error.description(), true));
    writeEvent(TunnelEvent(Name::disconnected, {}, true));
}

void TunnelSession::stop()
{
    if (!m_engine.isRunning())
        return;
    setStatus(NEVPNStatus::disconnecting);
    m_engine.disconnect();
}

int TunnelSession::establishTunnelWith(TunnelEngine&, const TunnelSettings&)
{
    // openvpn builds its own tun device.
    return -1;
}

void TunnelSession::networkChanged(const QString& reason)
{
    // Links settle and addresses come and go under a tunnel that works: an up one restarts only if its check fails.
    if (m_status == NEVPNStatus::reasserting)
        m_engine.restart(reason);
    else if (m_status == NEVPNStatus::connected)
        m_engine.checkLiveness(reason);
}

void TunnelSession::networkLost()
{
    // Restarting is of no use until a way out is back (networkChanged); finding out now says so at once.
    if (m_status == NEVPNStatus::connected)
        m_engine.checkLiveness(QStringLiteral("Network is unreachable"));
}

void TunnelSession::didEmit(TunnelEngine&, const TunnelEvent& event)
{
    // A tunnel that was up and is being re-established says so before its lines, so that a reader of the lines
    // knows openvpn is recovering rather than failing to connect.
    const bool wasUp = m_status == NEVPNStatus::connected || m_status == NEVPNStatus::reasserting;
    if (wasUp && (event.name() == Name::reconnecting || event.name() == Name::transportError))
        setStatus(NEVPNStatus::reasserting, event.info());
    if (event.name() == Name::authFailed)
        m_failureSaid = true;
    // A connect that ends before the tunnel was ever up says why, in openvpn's words, before the end itself: an
    // option or a TLS group it refuses, a fatal error, its death.
    if (event.name() == Name::disconnected && event.fatal() && !m_wasUp && !m_failureSaid)
        writeEvent(TunnelEvent(Name::startFailed, event.info(), true));
    writeEvent(event);
    if (event.name() == Name::connected) {
        m_wasUp = true;
        setStatus(NEVPNStatus::connected);
    } else if (event.name() == Name::disconnected) {
        setStatus(NEVPNStatus::disconnected, event.fatal() ? event.info() : QString());
        emit finished();
    }
}

void TunnelSession::didLog(TunnelEngine&, const QString& line)
{
    // openvpn's own words go to the service's journal; the tunnel log carries the event lines, and the data
    // channel's cipher for the connection details.
    qInfo().noquote() << "openvpn:" << line;
    if (const auto cipher = TunnelEventLog::dataChannelCipher(line))
        writeLine(TunnelEventLog::dataChannel(*cipher));
}

void TunnelSession::writeEvent(const TunnelEvent& event)
{
    for (const QString& line : TunnelEventLog::lines(event))
        writeLine(line);
}

void TunnelSession::writeLine(const QString& line)
{
    emit logLine(m_owner, m_log.write(line));
}

void TunnelSession::setStatus(NEVPNStatus status, const QString& reason)
{
    if (status == m_status && reason == m_reason)
        return;
    m_status = status;
    m_reason = reason;
    emit statusChanged(m_owner, status);
}

} // namespace zarvo
