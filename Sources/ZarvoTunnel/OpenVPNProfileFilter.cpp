#include "ZarvoTunnel/OpenVPNProfileFilter.h"

#include <QList>
#include <QSet>

namespace zarvo {

QString ProfileRefusal::description() const
{
    const QString where = QStringLiteral(" (line %1)").arg(line);
    switch (code) {
    case Code::tooLarge:
        return QStringLiteral("the profile is larger than 1 MiB");
    case Code::optionNotAllowed:
        return QStringLiteral("the option \"%1\" is not allowed").arg(option) + where;
    case Code::filePathNotAllowed:
        return QStringLiteral("the option \"%1\" may only be given as an inline block").arg(option) + where;
    case Code::scriptSecurityTooHigh:
        return QStringLiteral("\"script-security\" above 1 is not allowed") + where;
    case Code::blockNotAllowed:
        return QStringLiteral("the inline block <%1> is not allowed").arg(option) + where;
    case Code::unterminatedBlock:
        return QStringLiteral("the inline block <%1> is not closed").arg(option) + where;
    case Code::textAfterBlockEnd:
        return QStringLiteral("text follows the end of the inline block <%1>").arg(option) + where;
    case Code::lineTooLong:
        return QStringLiteral("the line is longer than %1 characters").arg(OpenVPNProfileFilter::maxLineBytes) + where;
    case Code::nulCharacter:
        return QStringLiteral("the line contains a NUL character") + where;
    }
    return {};
}

namespace OpenVPNProfileFilter {

namespace {

// Options that take no file, run nothing and move no control elsewhere.
const QSet<QByteArray> plainOptions {
    "allow-compression",
    "allow-pull-fqdn",
    "auth",
    "auth-nocache",
    "auth-retry",
    "bind",
    "block-ipv6",
    "block-outside-dns",
    "cipher",
    "client",
    "comp-lzo",
    "compress",
    "connect-retry",
    "connect-retry-max",
    "connect-timeout",
    "data-ciphers",
    "data-ciphers-fallback",
    "dev",
    "dev-type",
    "dhcp-option",
    "disable-dco",
    "explicit-exit-notify",
    "fast-io",
    "float",
    "fragment",
    "hand-window",
    "ifconfig-nowarn",
    "ignore-unknown-option",
    "inactive",
    "keepalive",
    "key-direction",
    "lport",
    "mssfix",
    "mute",
    "mute-replay-warnings",
    "ncp-disable",
    "nobind",
    "persist-key",
    "persist-remote-ip",
    "persist-tun",
    "ping",
    "ping-exit",
    "ping-restart",
    "ping-timer-rem",
    "port",
    "proto",
    "pull",
    "pull-filter",
    "push-peer-info",
    "rcvbuf",
    "redirect-gateway",
    "redirect-private",
    "remote",
    "remote-cert-eku",
    "remote-cert-ku",
    "remote-cert-tls",
    "remote-random",
    "remote-random-hostname",
    "reneg-bytes",
    "reneg-pkts",
    "reneg-sec",
    "resolv-retry",
    "route",
    "route-delay",
    "route-ipv6",
    "route-metric",
    "route-nopull",
    "rport",
    "server-poll-timeout",
    "sndbuf",
    "tls-cert-profile",
    "tls-cipher",
    "tls-ciphersuites",
    "tls-client",
    "tls-exit",
    "tls-groups",
    "tls-timeout",
    "tls-version-max",
    "tls-version-min",
    "topology",
    "tran-window",
    "tun-ipv6",
    "tun-mtu",
    "tun-mtu-extra",
    "txqueuelen",
    "verb",
    "verify-x509-name",
};

// Options whose argument would be a file: allowed only as "[inline]" (or without an argument for
// auth-user-pass, whose credentials come through the management interface).
const QSet<QByteArray> inlineOptions {
    "auth-user-pass",
    "ca",
    "cert",
    "crl-verify",
    "extra-certs",
    "key",
    "pkcs12",
    "tls-auth",
    "tls-crypt",
    "tls-crypt-v2",
};

QList<QByteArray> tokens(const QByteArray& line)
{
    QList<QByteArray> result;
    QByteArray current;
    bool inToken = false;
    char quote = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                current += line.at(++i);
            else
                current += c;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inToken)
                result.append(current);
            current.clear();
            inToken = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inToken = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            current += line.at(++i);
            inToken = true;
        } else {
            current += c;
            inToken = true;
        }
    }
    if (inToken)
        result.append(current);
    return result;
}

std::expected<void, ProfileRefusal> checkOption(const QList<QByteArray>& words, int lineNumber)
{
    QByteArray name = words.first();
    if (name.startsWith("--"))
        name = name.mid(2);
    const QString option = QString::fromUtf8(name);
    if (plainOptions.contains(name))
        return {};
    if (inlineOptions.contains(name)) {
        const bool noFile = words.size() == 1 ? name == "auth-user-pass" : words.at(1) == "[inline]";
        if (!noFile)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::filePathNotAllowed, option, lineNumber });
        return {};
    }
    if (name == "script-security") {
        bool ok = false;
        const int level = words.size() > 1 ? words.at(1).toInt(&ok) : 0;
        if (!ok || level > 1)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::scriptSecurityTooHigh, option, lineNumber });
        return {};
    }
    return std::unexpected(ProfileRefusal { ProfileRefusal::Code::optionNotAllowed, option, lineNumber });
}

} // namespace

std::expected<QByteArray, ProfileRefusal> filter(const QByteArray& profile)
{
    if (profile.size() > maxProfileBytes)
        return std::unexpected(ProfileRefusal { ProfileRefusal::Code::tooLarge, {}, 0 });
    QByteArray accepted;
    QByteArray openBlock;
    int blockStart = 0;
    const QList<QByteArray> lines = profile.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int lineNumber = index + 1;
        const QByteArray line = lines.at(index).trimmed();
        if (line.size() > maxLineBytes)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::lineTooLong, {}, lineNumber });
        // openvpn's line ends at a NUL, so what follows would be read differently here and there.
        if (line.contains('\0'))
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::nulCharacter, {}, lineNumber });
        if (!openBlock.isEmpty()) {
            // Block content is data (certificates, keys), never options. openvpn ends the block at any line
            // that starts with the end tag, so such a line must be the end tag alone: text after it would
            // leave openvpn reading options where this filter sees data.
            const QByteArray endTag = "</" + openBlock + '>';
            if (line.startsWith(endTag) && line != endTag)
                return std::unexpected(ProfileRefusal {
                    ProfileRefusal::Code::textAfterBlockEnd, QString::fromUtf8(openBlock), lineNumber });
            accepted += line + '\n';
            if (line == endTag)
                openBlock.clear();
            continue;
        }
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('<') && line.endsWith('>') && !line.startsWith("</")) {
            const QByteArray tag = line.mid(1, line.size() - 2);
            if (!inlineOptions.contains(tag) || tag == "auth-user-pass")
                return std::unexpected(
                    ProfileRefusal { ProfileRefusal::Code::blockNotAllowed, QString::fromUtf8(tag), lineNumber });
            openBlock = tag;
            blockStart = lineNumber;
            accepted += line + '\n';
            continue;
        }
        const QList<QByteArray> words = tokens(line);
        if (words.isEmpty())
            continue;
        if (auto checked = checkOption(words, lineNumber); !checked)
            return std::unexpected(checked.error());
        accepted += line + '\n';
    }
    if (!openBlock.isEmpty())
        return std::unexpected(
            ProfileRefusal { ProfileRefusal::Code::unterminatedBlock, QString::fromUtf8(openBlock), blockStart });
    return accepted;
}

} // namespace OpenVPNProfileFilter

} // namespace zarvo
