#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include "ZarvoRootService/OpenVPNConfigLine.h"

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
    case Code::unclosedQuote:
        return QStringLiteral("a quote on the line is not closed") + where;
    case Code::badBackslash:
        return QStringLiteral("a backslash on the line escapes something other than a backslash, a double quote "
                              "or a blank")
            + where;
    case Code::tooManyWords:
        return QStringLiteral("the line has more than %1 words").arg(OpenVPNConfigLine::maxWords) + where;
    case Code::nonAsciiCharacter:
        return QStringLiteral("the line has a non-ASCII character outside quotes or after a backslash") + where;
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

std::expected<void, ProfileRefusal> checkOption(const QList<QByteArray>& words, int lineNumber)
{
    const QByteArray& name = words.first();
    const QString option = QString::fromUtf8(name);
    switch (allowance(name)) {
    case Allowance::plain:
        return {};
    case Allowance::inlineOnly: {
        const bool noFile = words.size() == 1 ? name == "auth-user-pass" : words.at(1) == "[inline]";
        if (!noFile)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::filePathNotAllowed, option, lineNumber });
        return {};
    }
    case Allowance::scriptLevel: {
        bool ok = false;
        const int level = words.size() > 1 ? words.at(1).toInt(&ok) : 0;
        if (!ok || level > 1)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::scriptSecurityTooHigh, option, lineNumber });
        return {};
    }
    case Allowance::none:
        break;
    }
    return std::unexpected(ProfileRefusal { ProfileRefusal::Code::optionNotAllowed, option, lineNumber });
}

} // namespace

Allowance allowance(const QByteArray& option)
{
    if (plainOptions.contains(option))
        return Allowance::plain;
    if (inlineOptions.contains(option))
        return Allowance::inlineOnly;
    if (option == "script-security")
        return Allowance::scriptLevel;
    return Allowance::none;
}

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
        QByteArray line = lines.at(index);
        if (line.size() > maxLineBytes)
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::lineTooLong, {}, lineNumber });
        // openvpn's line ends at a NUL, so what follows would be read differently here and there.
        if (line.contains('\0'))
            return std::unexpected(ProfileRefusal { ProfileRefusal::Code::nulCharacter, {}, lineNumber });
        // openvpn skips a UTF-8 byte order mark on the first line only.
        if (index == 0 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        if (!openBlock.isEmpty()) {
            // Block content is data (certificates, keys), never options. openvpn ends the block at any line
            // that starts with the end tag after blanks, so such a line must be the end tag alone: text after
            // it would leave openvpn reading options where this filter sees data.
            const QByteArray content = line.trimmed();
            const QByteArray endTag = "</" + openBlock + '>';
            if (content.startsWith(endTag) && content != endTag)
                return std::unexpected(ProfileRefusal {
                    ProfileRefusal::Code::textAfterBlockEnd, QString::fromUtf8(openBlock), lineNumber });
            accepted += content + '\n';
            if (content == endTag)
                openBlock.clear();
            continue;
        }
        auto words = OpenVPNConfigLine::words(line);
        if (!words)
            return std::unexpected(ProfileRefusal { words.error(), {}, lineNumber });
        if (words->isEmpty())
            continue;
        QByteArray& name = words->first();
        if (name.startsWith("--"))
            name.remove(0, 2);
        // openvpn opens an inline block at a line whose only word (quoted or not) is "<tag>".
        if (words->size() == 1 && name.startsWith('<') && name.endsWith('>')) {
            const QByteArray tag = name.mid(1, name.size() - 2);
            if (allowance(tag) != Allowance::inlineOnly || tag == "auth-user-pass")
                return std::unexpected(
                    ProfileRefusal { ProfileRefusal::Code::blockNotAllowed, QString::fromUtf8(tag), lineNumber });
            openBlock = tag;
            blockStart = lineNumber;
        } else if (auto checked = checkOption(*words, lineNumber); !checked) {
            return std::unexpected(checked.error());
        }
        // As written: trimming could drop an escaped blank at the end.
        accepted += line + '\n';
    }
    if (!openBlock.isEmpty())
        return std::unexpected(
            ProfileRefusal { ProfileRefusal::Code::unterminatedBlock, QString::fromUtf8(openBlock), blockStart });
    return accepted;
}

} // namespace OpenVPNProfileFilter

} // namespace zarvo
