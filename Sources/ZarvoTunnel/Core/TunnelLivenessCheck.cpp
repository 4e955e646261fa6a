#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"

#include <QDebug>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

quint16 internetChecksum(const void* data, size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<quint32>(bytes[i] << 8 | bytes[i + 1]);
    if (length % 2)
        sum += static_cast<quint32>(bytes[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<quint16>(~sum));
}

// An ICMP echo request out of the tunnel's device only; the server's answer comes back through the tunnel. The answer
// itself is not read: openvpn's counts and the device's see it.
void sendProbe(const QString& interfaceName, const QString& address, quint16 sequence)
{
    in_addr target {};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &target) != 1)
        return;
    const int socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (socket < 0)
        return;
    const QByteArray device = interfaceName.toLatin1();
    if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, device.constData(), static_cast<socklen_t>(device.size()))
        == 0) {
        icmphdr request {};
        request.type = ICMP_ECHO;
        request.un.echo.id = htons(static_cast<quint16>(::getpid()));
        request.un.echo.sequence = htons(sequence);
        request.checksum = internetChecksum(&request, sizeof request);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr = target;
        // A probe that cannot leave (no link) is an unanswered one.
        (void)::sendto(socket, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ::close(socket);
}

} // namespace

TunnelLivenessCheck::TunnelLivenessCheck(QObject* parent)
    : QObject(parent)
{
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, [this] {
        m_tick.stop();
        qInfo().noquote() << "tunnel: the server did not answer the check; reconnecting";
        emit gone(m_reason);
    });
    connect(&m_tick, &QTimer::timeout, this, &TunnelLivenessCheck::tick);
    setWindow(defaultWindow);
}

void TunnelLivenessCheck::setWindow(std::chrono::milliseconds window)
{
    m_window.setInterval(window);
    // Four probes a window: one lost answer is no verdict.
    m_tick.setInterval(std::max(window / 4, std::chrono::milliseconds(10)));
}

void TunnelLivenessCheck::setProbeTarget(const QString& interfaceName, const QString& address)
{
    m_interfaceName = interfaceName;
    m_address = address;
}

void TunnelLivenessCheck::start(const QString& reason)
{
    // A flood of errors costs at most one probe a tick.
    if (isRunning() || std::chrono::steady_clock::now() < m_quietUntil)
        return;
    qInfo().noquote() << "tunnel: checking that the server still answers, after:" << reason;
    m_reason = reason;
    m_baseline = {};
    m_window.start();
    m_tick.start();
    tick();
}

void TunnelLivenessCheck::stop()
{
    m_window.stop();
    m_tick.stop();
}

void TunnelLivenessCheck::tick()
{
    if (m_sampler)
        m_sampler();
    if (isRunning() && !m_interfaceName.isEmpty() && !m_address.isEmpty())
        sendProbe(m_interfaceName, m_address, ++m_sequence);
}

void TunnelLivenessCheck::counted(Count count, quint64 value)
{
    if (!isRunning())
        return;
    std::optional<quint64>& baseline = m_baseline[static_cast<size_t>(count)];
    // The first sample is where the check starts from; a count that went back (openvpn restarted) starts again.
    if (!baseline || value < *baseline) {
        baseline = value;
        return;
    }
    if (value == *baseline)
        return;
    stop();
    m_quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_tick.interval());
    qInfo().noquote() << "tunnel: the server answered the check";
}

} // namespace zarvo
