/*
 * Runs a time-limited check of whether the tunnel's server still answers. begin() arms a
 * single-shot window and a repeating tick; a tick calls the sampler and, when a socket and a
 * target exist, sends an ICMP echo request. readAnswers(), woken by the socket's notifier, and
 * counted(), fed by the sampler, end the check through alive(). If neither does so in time, the
 * window's timeout stops it and emits gone() with the reason it began with.
 */
#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"

#include "ZarvoTunnel/Core/TunnelProbeSocket.h"

#include <QDebug>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zarvo {

namespace {

// Adds the data up as big-endian 16-bit words and returns the complement in network order. An echo
// request with identifier 1 and sequence 1 has the words 0x0800, 0, 1 and 1: the sum is 0x0802,
// the result 0xf7fd.
quint16 internetChecksum(const void* data, size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<quint32>(bytes[i] << 8 | bytes[i + 1]);
    if (length % 2)
        sum += static_cast<quint32>(bytes[length - 1] << 8);
    // Folding can carry again, hence the loop: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<quint16>(~sum));
}

// The process id cut to 16 bits, so 70000 gives 4464. Sending and matching both use it, which
// passes over replies to pings with another identifier.
quint16 probeIdentifier()
{
    return static_cast<quint16>(::getpid());
}

} // namespace

TunnelLivenessCheck::TunnelLivenessCheck(QObject* parent)
    : QObject(parent)
{
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, [this] {
        // Ends the tick and the notifier first, so that a slot of gone() finds the check over.
        stop();
        qInfo().noquote() << "tunnel: the server did not answer the check; reconnecting";
        emit gone(m_reason);
    });
    connect(&m_tick, &QTimer::timeout, this, &TunnelLivenessCheck::tick);
    setWindow(defaultWindow);
}

TunnelLivenessCheck::~TunnelLivenessCheck() = default;

void TunnelLivenessCheck::setWindow(std::chrono::milliseconds window)
{
    // The default of 4 s gives a tick of 1 s; the 10 ms floor keeps a tiny window from making the
    // timer spin.
    m_answeringWindow = window;
    // Four probes a window: one lost answer is no verdict.
    m_tick.setInterval(std::max(window / 4, std::chrono::milliseconds(10)));
}

std::chrono::milliseconds TunnelLivenessCheck::window() const
{
    // Without a pushed interval there is no keep-alive to wait for. With one of 10 s and the
    // default window the result is max(4, 2 * 10 + 2) = 22 s.
    if (!m_serverPing)
        return m_answeringWindow;
    return std::max(m_answeringWindow, 2 * std::chrono::milliseconds(*m_serverPing) + keepAliveMargin);
}

void TunnelLivenessCheck::setProbeTarget(const QString& interfaceName, const QString& address)
{
    m_interfaceName = interfaceName;
    m_address = address;
}

void TunnelLivenessCheck::reset()
{
    stop();
    setProbeTarget({}, {});
    m_serverPing.reset();
    m_serverAnswered = false;
    m_noProbeSaid = false;
    // Otherwise a server found just before the reset would suppress the new session's first check.
    m_quietUntil = {};
}

void TunnelLivenessCheck::start(const QString& reason, std::chrono::milliseconds quietFor)
{
    // Silence already waited shortens the window, but not below the answering one: of 22 s, 15 s
    // of quiet leave 7 s, while 20 s of quiet give 4 s and not 2.
    begin(reason, std::max(m_answeringWindow, window() - quietFor));
}

void TunnelLivenessCheck::startAfterNetworkChange(const QString& reason)
{
    begin(reason, m_serverAnswered ? m_answeringWindow : window());
}

// A call during a running check is dropped, so the first reason and deadline stand. m_quietUntil,
// set by alive(), turns calls down for one more tick after an answer.
void TunnelLivenessCheck::begin(const QString& reason, std::chrono::milliseconds window)
{
    // A flood of errors costs at most one probe a tick.
    if (isRunning() || std::chrono::steady_clock::now() < m_quietUntil)
        return;
    qInfo().noquote() << "tunnel: checking that the server still answers, for" << window.count()
                      << "ms, after:" << reason;
    const int socket = TunnelProbeSocket::descriptor();
    const bool canProbe = socket >= 0 && !m_interfaceName.isEmpty() && !m_address.isEmpty();
    if (!canProbe && !std::exchange(m_noProbeSaid, true)) {
        qInfo().noquote() << "tunnel: the check sends no probe this session, only openvpn's keep-alives tell:"
                          << (socket < 0 ? "the service has no socket for ICMP (no CAP_NET_RAW at its start)"
                                         : "the pushed options name no IPv4 address of the server in the tunnel");
    }
    m_reason = reason;
    // A count left from an earlier check would make traffic since then look like an answer now.
    m_baseline = {};
    if (canProbe) {
        // Answers from before this check are no sign of life now.
        readAnswers(false);
        // Lives only as long as the check; packets that arrive between checks wait in the socket
        // until the next drain discards them.
        m_answers = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(m_answers.get(), &QSocketNotifier::activated, this, [this] { readAnswers(true); });
    }
    // The window has to run before tick() is called, since tick() sends nothing unless
    // isRunning(). The direct call sends the first probe at once instead of one interval later.
    m_window.start(window);
    m_tick.start();
    tick();
}

void TunnelLivenessCheck::stop()
{
    m_window.stop();
    m_tick.stop();
    m_answers.reset();
}

void TunnelLivenessCheck::tick()
{
    if (m_sampler)
        m_sampler();
    // The sampler may call counted() at once and so end the check, hence the second look at
    // isRunning().
    if (isRunning() && m_answers)
        sendProbe();
}

// An ICMP echo request out of the tunnel's device only; the server's answer comes back through the tunnel.
void TunnelLivenessCheck::sendProbe()
{
    in_addr target {};
    // Looked up for each probe, as a device that was recreated can have another index; 0 means
    // there is none by that name.
    const unsigned device = ::if_nametoindex(m_interfaceName.toLatin1().constData());
    if (device == 0 || ::inet_pton(AF_INET, m_address.toLatin1().constData(), &target) != 1)
        return;
    icmphdr request {};
    request.type = ICMP_ECHO;
    request.un.echo.id = htons(probeIdentifier());
    request.un.echo.sequence = htons(++m_sequence);
    // Taken last, over the finished header, while its own checksum field is still zero.
    request.checksum = internetChecksum(&request, sizeof request);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    iovec payload { &request, sizeof request };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] {};
    msghdr message {};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // The interface index in this control message ties the packet to the tunnel's device, whatever
    // the routing table would choose.
    in_pktinfo out {};
    out.ipi_ifindex = static_cast<int>(device);
    std::memcpy(CMSG_DATA(header), &out, sizeof out);
    // A probe that cannot leave (no link) is an unanswered one.
    (void)::sendmsg(TunnelProbeSocket::descriptor(), &message, 0);
}

// The socket sees every ICMP packet of the host: an answer counts only if it is an echo reply of ours, from the
// server's address, that came out of the tunnel's device, where only openvpn writes what it authenticated.
void TunnelLivenessCheck::readAnswers(bool counting)
{
    const int socket = TunnelProbeSocket::descriptor();
    const unsigned device = ::if_nametoindex(m_interfaceName.toLatin1().constData());
    in_addr server {};
    if (socket < 0 || ::inet_pton(AF_INET, m_address.toLatin1().constData(), &server) != 1)
        return;
    // Drains the socket until recvmsg() fails, normally because nothing is queued. With `counting`
    // false each packet is discarded; otherwise the first match ends the loop.
    for (;;) {
        // Longer packets are cut, which does no harm: the largest IPv4 header takes 60 bytes and
        // the ICMP header 8.
        unsigned char packet[128];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] {};
        iovec buffer { packet, sizeof packet };
        msghdr message {};
        message.msg_iov = &buffer;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(socket, &message, MSG_DONTWAIT);
        if (length < 0)
            return;
        if (!counting || static_cast<size_t>(length) < sizeof(iphdr))
            continue;
        unsigned arrival = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info {};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                arrival = static_cast<unsigned>(info.ipi_ifindex);
            }
        }
        iphdr ip {};
        std::memcpy(&ip, packet, sizeof ip);
        // A raw IPv4 socket delivers the IP header too, and options make it longer: ihl 5 means 20
        // bytes, ihl 15 means 60. The test keeps the copy of the ICMP header within what was
        // received.
        const size_t headerLength = static_cast<size_t>(ip.ihl) * 4;
        if (headerLength < sizeof ip || static_cast<size_t>(length) < headerLength + sizeof(icmphdr))
            continue;
        icmphdr reply {};
        std::memcpy(&reply, packet + headerLength, sizeof reply);
        // `device != 0` keeps a missing device from matching a packet whose arrival index was left
        // at 0.
        if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.id) == probeIdentifier() && ip.saddr == server.s_addr
            && device != 0 && arrival == device) {
            m_serverAnswered = true;
            alive("the server answered the probe");
            return;
        }
    }
}

void TunnelLivenessCheck::counted(Count count, quint64 value)
{
    if (!isRunning())
        return;
    // Each count has its own baseline. Samples of 500, 500 and 620 set it, say nothing and end the
    // check; a drop from 500 to 40 only moves it to 40.
    std::optional<quint64>& baseline = m_baseline[static_cast<size_t>(count)];
    // The first sample is where the check starts from; a count that went back (openvpn restarted) starts again.
    if (!baseline || value < *baseline) {
        baseline = value;
        return;
    }
    if (value == *baseline)
        return;
    alive("authenticated traffic came in");
}

void TunnelLivenessCheck::alive(const char* sign)
{
    stop();
    m_quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_tick.interval());
    qInfo().noquote() << "tunnel: the server answered the check:" << sign;
}

} // namespace zarvo
