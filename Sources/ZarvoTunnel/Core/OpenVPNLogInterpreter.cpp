/*
 * Turns openvpn's log lines and state messages into the facts and events the tunnel engine acts
 * on. interpret() hands one trimmed line to independent readers for the event, the transport, the
 * device name and the pushed options, and a line that none of them knows gives empty facts.
 * eventForState() does the like for state changes, while redacted() and earlyExitReason() prepare
 * text for people to read. Nothing is remembered between calls, so dropping repeated failures is
 * left to the engine.
 */
#include "ZarvoTunnel/Core/OpenVPNLogInterpreter.h"

#include <QRegularExpression>
#include <QStringList>

#include "ZarvoTunnel/Core/TLSGroupSupport.h"

namespace zarvo::OpenVPNLogInterpreter {

namespace {

using Name = TunnelEvent::Name;

std::optional<Transport> transportOf(const QString& text)
{
    // The greedy host part runs to the last colon, so an IPv6 address keeps its own:
    // "2001:db8::1:1194" splits into 2001:db8::1 and port 1194.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(UDP)v[46] link remote:|(TCP) connection established with) \\[AF_INET6?\\](.+):(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 1 is filled only by the UDP wording; when it is empty, the TCP alternative matched.
    const QString proto = match.captured(1).isEmpty() ? QStringLiteral("tcp") : QStringLiteral("udp");
    return Transport { match.captured(3), match.captured(4), proto };
}

QString interfaceOf(const QString& text)
{
    // Fifteen characters is the longest interface name Linux allows.
    static const QRegularExpression pattern(QStringLiteral("^TUN/TAP device ([A-Za-z0-9_.-]{1,15}) opened$"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

struct PushedOptions
{
    QString peer;
    std::optional<std::chrono::seconds> ping;
};

std::optional<quint32> ipv4(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = address.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int part = 1; part <= 4; ++part) {
        const uint octet = match.captured(part).toUInt();
        if (octet > 255)
            return std::nullopt;
        value = value << 8 | octet;
    }
    return value;
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xff)
        .arg(address >> 8 & 0xff)
        .arg(address & 0xff);
}

// Collects the options first and picks the peer after the loop, because the topology that decides
// how ifconfig is read may come after it. Any other line gives an empty peer and no ping.
PushedOptions pushedOptions(const QString& text)
{
    if (!text.startsWith(QLatin1String("PUSH: Received control message: 'PUSH_REPLY,")))
        return {};
    QString topology = QStringLiteral("net30"); // openvpn 2.6's default
    std::optional<quint32> gateway;
    std::optional<quint32> hostRoute;
    std::optional<quint32> local;
    std::optional<quint32> second; // the ifconfig's peer (net30, p2p) or netmask (subnet)
    PushedOptions pushed;
    // Takes the text between the first two quotes. Its first item, PUSH_REPLY itself, is a single
    // word and is skipped below.
    for (const QString& option : text.section(QLatin1Char('\''), 1, 1).split(QLatin1Char(','))) {
        const QStringList words = option.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        const QString& name = words[0];
        // A repeated option overwrites the earlier one, except for route, where the first readable
        // host route stays. A route without a netmask counts as a host route too.
        if (name == QLatin1String("route-gateway"))
            gateway = ipv4(words[1]);
        else if (name == QLatin1String("topology"))
            topology = words[1];
        else if (name == QLatin1String("ifconfig") && words.size() >= 3) {
            local = ipv4(words[1]);
            second = ipv4(words[2]);
        } else if (name == QLatin1String("route") && !hostRoute
            && (words.size() == 2 || words[2] == QLatin1String("255.255.255.255")))
            hostRoute = ipv4(words[1]);
        else if (name == QLatin1String("ping")) {
            // Zero or a value that is no number leaves the interval as it was.
            bool valid = false;
            const int seconds = words[1].toInt(&valid);
            if (valid && seconds > 0)
                pushed.ping = std::chrono::seconds(seconds);
        }
    }
    if (gateway)
        pushed.peer = dotted(*gateway);
    else if (topology == QLatin1String("subnet") && local && second && *second != 0 && ~*second > 1)
        pushed.peer = dotted((*local & *second) + 1);
    else if (topology == QLatin1String("p2p") && second)
        pushed.peer = dotted(*second);
    else if (topology == QLatin1String("net30") && hostRoute)
        pushed.peer = dotted(*hostRoute);
    // The client may itself hold the address worked out above, and its own address says nothing of
    // the server.
    if (local && pushed.peer == dotted(*local))
        pushed.peer.clear();
    return pushed;
}

// The system's reason in a socket error line, such as "Connection refused" in
// "read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)".
std::optional<QString> transportFailure(const QString& text)
{
    static const QStringList reasons {
        QStringLiteral("Connection refused"),
        QStringLiteral("No route to host"),
        QStringLiteral("Network is unreachable"),
        QStringLiteral("Connection timed out"),
        QStringLiteral("Connection reset by peer"),
    };
    // The start of the line is checked first, so that the same words in an unrelated message do
    // not count as a socket error.
    const bool socketLine = text.startsWith(QLatin1String("read UDP")) || text.startsWith(QLatin1String("write UDP"))
        || text.startsWith(QLatin1String("TCP: connect to")) || text.startsWith(QLatin1String("Connection reset"));
    if (!socketLine)
        return std::nullopt;
    // Returns the fixed wording without the descriptor and code around it. A "Connection reset"
    // line that holds none of these reasons gives nothing.
    for (const QString& reason : reasons) {
        if (text.contains(reason))
            return reason;
    }
    return std::nullopt;
}

// Yields at most one event per line: the tests run from top to bottom and the first match wins, so
// a new test must stand before any broader one that would also match.
std::optional<TunnelEvent> eventOf(const QString& text)
{
    // 14 is the length of the prefix, so only the certificate error itself is left.
    if (text.startsWith(QLatin1String("VERIFY ERROR: ")))
        return TunnelEvent(Name::certVerifyFail, text.mid(14), false);
    if (text.startsWith(QLatin1String("VERIFY EKU ERROR")) || text.startsWith(QLatin1String("VERIFY KU ERROR")))
        return TunnelEvent(Name::certVerifyFail, QStringLiteral("certificate key usage (eku) does not match"), false);
    if (text.startsWith(QLatin1String("AUTH: Received control message: AUTH_FAILED"))) {
        // "AUTH_FAILED,Session expired" gives "Session expired"; without a comma the server gave
        // no reason and the text stays empty.
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        return TunnelEvent(Name::authFailed, comma < 0 ? QString() : text.mid(comma + 1).trimmed(), true);
    }
    // Cuts the 11 characters of "TLS Error: " and keeps the rest as the reason.
    if (text.startsWith(QLatin1String("TLS Error: TLS key negotiation failed to occur within")))
        return TunnelEvent(Name::connectionTimeout, text.mid(11), false);
    // The server's fatal alert: it answered, and refused our certificate ("tlsv1 alert unknown ca").
    if (text.startsWith(QLatin1String("OpenSSL: ")) && text.contains(QLatin1String(" alert "))
        && (text.contains(QLatin1String("certificate")) || text.contains(QLatin1String("unknown ca"))))
        return TunnelEvent(Name::certVerifyFail, text.section(QLatin1String("::"), -1).trimmed(), false);
    if (text.contains(QLatin1String("unsupported protocol"), Qt::CaseInsensitive))
        return TunnelEvent(Name::tlsVersionMinFail, text, false);
    // "(--ping-restart), restarting" is a restart, which the RECONNECTING state reports.
    if (text.startsWith(QLatin1String("Inactivity timeout")) && !text.contains(QLatin1String("restarting")))
        return TunnelEvent(Name::inactiveTimeout, text, true);
    // On a session that was already up, the engine answers this event by starting openvpn afresh
    // instead of passing it on.
    if (text.contains(QLatin1String("Cannot open TUN/TAP dev"))
        || text.contains(QLatin1String("Cannot ioctl TUNSETIFF")))
        return TunnelEvent(Name::tunSetupFailed, text, true);
    if (auto failure = transportFailure(text))
        return TunnelEvent(Name::transportError, *failure, false);
    return std::nullopt;
}

} // namespace

LogFacts interpret(const QString& logText)
{
    // The patterns are anchored to the start and end of the line, so surrounding blanks would stop
    // them from matching.
    const QString text = logText.trimmed();
    PushedOptions pushed = pushedOptions(text);
    return LogFacts { eventOf(text), transportOf(text), interfaceOf(text), std::move(pushed.peer), pushed.ping };
}

QString redacted(const QString& logText)
{
    // The value ends at the next comma or quote, so the other pushed options stay readable:
    // "auth-token abc,ping 10" becomes "auth-token [redacted],ping 10".
    static const QRegularExpression token(QStringLiteral("(auth-token(?:-user)?) [^,']*"));
    QString text = logText;
    return text.replace(token, QStringLiteral("\\1 [redacted]"));
}

QString earlyExitReason(const QStringList& lastLines)
{
    constexpr qsizetype keptLines = 3;
    QStringList cause;
    // Walks from the newest line back and prepends, which restores the printed order. Skipped
    // lines do not use up the limit: a, b, c, d and the closing fatal line give "b; c; d".
    for (auto line = lastLines.crbegin(); line != lastLines.crend() && cause.size() < keptLines; ++line) {
        const QString text = line->trimmed();
        if (text.isEmpty() || text == QLatin1String("Exiting due to fatal error")
            || text.startsWith(QLatin1String("Use --help")) || text.startsWith(QLatin1String("Note:")))
            continue;
        // The result ends up in the engine's disconnected event, so a session token must not
        // survive in it.
        cause.prepend(redacted(text));
    }
    return cause.join(QStringLiteral("; "));
}

std::optional<TunnelEvent> eventForState(const OpenVPNManagement::StateMessage& state)
{
    if (state.name == QLatin1String("EXITING") || state.name.isEmpty())
        return std::nullopt;
    if (state.name == QLatin1String("ASSIGN_IP"))
        return TunnelEvent(Name::assignIP, state.localAddress, false);
    if (state.name == QLatin1String("CONNECTED")) {
        // Without an address the whole text stays empty, rather than a lone colon and port.
        const QString remote
            = state.remoteAddress.isEmpty() ? QString() : state.remoteAddress + QLatin1Char(':') + state.remotePort;
        return TunnelEvent(Name::connected, remote, false);
    }
    // The others share their names with the engine's events (CONNECTING, WAIT, RESOLVE, GET_CONFIG,
    // ADD_ROUTES, RECONNECTING) or pass through as names of their own (AUTH, TCP_CONNECT, AUTH_PENDING).
    return TunnelEvent(state.name, state.description, false);
}

std::optional<QString> keyExchangeGroup(const QString& logText, const QString& offered)
{
    if (!logText.startsWith(QLatin1String("Control Channel: ")))
        return std::nullopt;
    // The two wordings fill different groups, so whichever is not empty holds the name.
    static const QRegularExpression temporaryKey(
        QStringLiteral("peer temp(?:orary)? key: \\d+ bits ([A-Za-z0-9_-]+)|key agreement: ([A-Za-z0-9_-]+)"));
    // A group named in the line takes precedence; the offered list is consulted only when there is
    // none.
    if (const QRegularExpressionMatch match = temporaryKey.match(logText); match.hasMatch())
        return match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (!logText.startsWith(QLatin1String("Control Channel: TLSv1.3,")))
        return std::nullopt;
    // With A:B:X25519 offered and only A and B among the provider's groups, the answer is "A:B".
    // If none of the offered groups is the provider's, nothing is claimed.
    QStringList encapsulating;
    for (const QString& group : offered.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (TLSGroupSupport::providerGroups().contains(group.trimmed()))
            encapsulating.append(group.trimmed());
    }
    if (encapsulating.isEmpty())
        return std::nullopt;
    return encapsulating.join(QLatin1Char(':'));
}

} // namespace zarvo::OpenVPNLogInterpreter
