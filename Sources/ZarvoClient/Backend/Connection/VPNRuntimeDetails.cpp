/*
 * Builds the labelled texts that describe the current connection. Unless the session is connected,
 * connectionData answers with a lone error entry; otherwise it joins the session's counters, the
 * adapter's addresses, the newest log lines and the profile. For cipher and key exchange, what the
 * log reports takes precedence over what the profile asks for, and a source without an answer
 * leaves a fallback text or an empty one instead of failing the whole result. The session is only
 * read here, but a call reads files and runs a tool, so it takes time.
 */
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/Shell.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"

#include "ZarvoFoundation/NumericAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zarvo {

namespace {

// How far back the negotiated cipher and key exchange are searched; when their lines are older
// than the newest 400, the profile's values are shown instead.
constexpr int detailLogLines = 400;
constexpr auto toolTimeLimit = std::chrono::seconds(10);
const QString resolverFile = QStringLiteral("/etc/resolv.conf");

QString readText(const QString& path)
{
    return QString::fromUtf8(Files::readBytes(path, Profiles::maxProfileBytes).value_or(QByteArray()));
}

QStringList words(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

// The profile the selection designates, else the active account's; empty without either.
QString activeConfigPath()
{
    // A selection that no longer matches a record falls through to the active account instead of
    // ending the search.
    if (const auto selection = Profiles::loadSelection()) {
        if (const auto record = Profiles::recordDesignatedBy(*selection, Profiles::allRecords()))
            return record->path;
    }
    if (const auto account = Accounts::active())
        return Accounts::ovpnURL(*account);
    return {};
}

// Takes the host of the first "remote " line as written, without resolving it: "remote gw1 1194"
// gives "gw1". The blank after the word keeps "remote-cert-tls server" from matching. The result
// is empty without such a line or when the profile cannot be read.
QString currentServerIP(const QString& profilePath)
{
    for (const QString& line : TextLines::splitAtAnyLineBreak(readText(profilePath))) {
        const QString trimmed = TextLines::trimBlanks(line);
        if (!trimmed.startsWith(QLatin1String("remote ")))
            continue;
        const QStringList parts = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2)
            return parts[1];
    }
    return {};
}

// Searches from the newest line back and returns the first word after the marker. A line with
// nothing after the marker is passed over for an older one. With the marker "group:", the line
// "group: A B" gives "A".
std::optional<QString> logValueAfter(const QString& marker, const QStringList& lines)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype at = line->indexOf(marker);
        if (at < 0)
            continue;
        const QStringList rest
            = TextLines::trimBlanks(line->mid(at + marker.size())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!rest.isEmpty())
            return rest.first();
    }
    return std::nullopt;
}

// The second source for the key exchange group, used when no marker line names one. A line that
// has the marker but none of the candidates does not end the search; an older one may still match.
std::optional<QString> logValueMatching(
    const QString& marker, const QSet<QString>& candidates, const QStringList& lines)
{
    // Longest names first, so "X25519MLKEM768" wins over the "MLKEM768" inside it.
    QStringList ordered(candidates.begin(), candidates.end());
    // QSet has no fixed order, so names of equal length are sorted by text to keep the result the
    // same from run to run.
    std::ranges::sort(ordered,
        [](const QString& a, const QString& b) { return a.size() > b.size() || (a.size() == b.size() && a < b); });
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains(marker))
            continue;
        for (const QString& candidate : ordered) {
            if (line->contains(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

QString orElse(const QString& value, const char* fallback)
{
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

// Keeps the order of the file and drops repeats. The first word must be exactly "nameserver", so
// lines starting "#nameserver" or "# nameserver" do not count.
QStringList VPNRuntime::resolverAddresses()
{
    QStringList addresses;
    for (const QString& line : TextLines::splitAtAnyLineBreak(readText(resolverFile))) {
        const QStringList parts = words(line);
        if (parts.size() >= 2 && parts[0] == QLatin1String("nameserver") && !addresses.contains(parts[1]))
            addresses.append(parts[1]);
    }
    return addresses;
}

std::map<QString, QString> VPNRuntime::tunnelAdapterDetails() const
{
    const QString name = m_session.current().interfaceName;
    // The fallbacks go in first, so these keys are present even when the interface is gone or a
    // lookup fails; later steps overwrite only what they find.
    std::map<QString, QString> details { { QStringLiteral("Interface"), name },
        { QStringLiteral("Local IP"), QStringLiteral("Unknown") },
        { QStringLiteral("Subnet Mask"), QStringLiteral("Unknown") },
        { QStringLiteral("MTU"), QStringLiteral("Unknown") }, { QStringLiteral("Status"), QStringLiteral("DOWN") },
        { QStringLiteral("DNS Servers"), QStringLiteral("None") },
        { QStringLiteral("DHCP Enabled"), QStringLiteral("No") } };
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // getifaddrs can give several entries for one interface, one per address. Entries without
        // an IPv4 address leave the address and mask as they are; with several IPv4 addresses the
        // last one stays.
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (QString::fromLocal8Bit(entry->ifa_name) != name)
                continue;
            details[QStringLiteral("Status")]
                = (entry->ifa_flags & IFF_UP) ? QStringLiteral("UP") : QStringLiteral("DOWN");
            if (const auto address = numericIPv4(entry->ifa_addr))
                details[QStringLiteral("Local IP")] = *address;
            if (const auto mask = numericIPv4(entry->ifa_netmask))
                details[QStringLiteral("Subnet Mask")] = *mask;
        }
        ::freeifaddrs(list);
    }
    // "3: tun0: <...> mtu 1500 qdisc ..."
    if (!name.isEmpty()) {
        const auto link = Shell::run(QStringLiteral("/usr/sbin/ip"),
            { QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dev"), name },
            toolTimeLimit);
        const QStringList parts = link ? words(*link) : QStringList();
        // In the sample line "mtu" is word 3, counted from 0, so the value is parts[4], "1500".
        // Stopping one short of the end keeps parts[i + 1] in range when "mtu" is the last word.
        // Without output from the tool, MTU stays "Unknown".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i] == QLatin1String("mtu"))
                details[QStringLiteral("MTU")] = parts[i + 1];
        }
    }
    // These are the resolvers of the whole system, not of this interface alone.
    if (const QStringList resolvers = resolverAddresses(); !resolvers.isEmpty())
        details[QStringLiteral("DNS Servers")] = resolvers.join(QStringLiteral(", "));
    return details;
}

ConnectionData VPNRuntime::connectionData() const
{
    // One copy serves the counters, the start time and the log path, so they belong to the same
    // moment even if the session changes meanwhile.
    const VPNSession session = m_session.current();
    if (!session.isConnected())
        return { { QStringLiteral("error"), QStringLiteral("Client is not connected to the VPN.") } };

    const std::map<QString, QString> adapter = tunnelAdapterDetails();
    const auto fromAdapter = [&](const char* key, const char* fallback) {
        const auto found = adapter.find(QString::fromLatin1(key));
        return found == adapter.end() ? QString::fromLatin1(fallback) : found->second;
    };
    const QString logPath = session.logPath;
    const QStringList logLines = logPath.isEmpty() ? QStringList() : Files::lastLines(logPath, detailLogLines);
    const QString profilePath = activeConfigPath();
    const Profiles::OVPNSummary summary
        = Profiles::parseOVPNSummary(profilePath.isEmpty() ? QString() : readText(profilePath));
    // The tunnel service names the group of each key exchange from openvpn's own control-channel line.
    const QString group
        = logValueAfter(QLatin1String(TunnelEventLog::keyExchangeMarker), logLines)
              .or_else(
                  [&] { return logValueMatching(QStringLiteral("TLS:"), Profiles::postQuantumGroups(), logLines); })
              .value_or(summary.tlsGroups);
    // A list counts only when every group in it is post-quantum: any of them may have been used.
    const QStringList members = TextLines::trimBlanks(group).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // all_of is true for an empty list, hence the test for emptiness: an unknown group must not
    // count as quantum safe. Of two members, one in the set and one outside it, the answer is
    // "False".
    const bool quantumSafe = !members.isEmpty() && std::ranges::all_of(members, [](const QString& member) {
        return Profiles::postQuantumGroups().contains(member);
    });
    // What openvpn negotiated beats what the profile asked for.
    const QString encryption = VPNClassifier::dataChannelCipher(logLines).value_or(
        summary.cipher.isEmpty() ? QStringLiteral("Unknown") : summary.cipher);
    const OpenVPNCapability::Report capability = OpenVPNCapability::currentReport(m_tunnel);
    // Each counter fills two entries, the plain one and the "Total" one, with the same text.
    const QString received = QString::number(session.bytesReceived);
    const QString sent = QString::number(session.bytesSent);

    return {
        { QStringLiteral("Connection Name"), session.interfaceName },
        { QStringLiteral("Network Adapter"), orElse(summary.dev, "tun (kernel)") },
        { QStringLiteral("Local IP"), fromAdapter("Local IP", "Unknown") },
        { QStringLiteral("Subnet Mask"), fromAdapter("Subnet Mask", "Unknown") },
        { QStringLiteral("DNS Servers"), fromAdapter("DNS Servers", "None") },
        { QStringLiteral("MTU"), fromAdapter("MTU", "Unknown") },
        { QStringLiteral("Server public IP"), profilePath.isEmpty() ? QString() : currentServerIP(profilePath) },
        { QStringLiteral("Port"), summary.port },
        { QStringLiteral("Protocol"), summary.proto },
        { QStringLiteral("Encryption Algorithm"), encryption },
        { QStringLiteral("Integrity Algorithm"), orElse(summary.auth, "Unknown") },
        { QStringLiteral("TLS"), orElse(summary.tlsVersion, "Unknown") },
        { QStringLiteral("Session Duration"), sessionTime(session.connectedSince, Clock::now()) },
        { QStringLiteral("Bytes in"), received },
        { QStringLiteral("Bytes out"), sent },
        { QStringLiteral("Total bytes in"), received },
        { QStringLiteral("Total bytes Out"), sent },
        { QStringLiteral("KEM"), orElse(group, "Not advertised") },
        { QStringLiteral("Quantum Safe"), quantumSafe ? QStringLiteral("True") : QStringLiteral("False") },
        { QStringLiteral("OpenVPN"),
            capability.version + QStringLiteral(" (")
                + (capability.isBundled ? QStringLiteral("bundled") : QStringLiteral("system")) + QLatin1Char(')') },
    };
}

} // namespace zarvo
