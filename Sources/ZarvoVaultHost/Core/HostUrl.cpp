#include "ZarvoVaultHost/Core/HostUrl.h"

#include "ZarvoVaultFormat/VaultText.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <optional>
#include <utility>

namespace zarvo::HostUrl {

namespace {

constexpr qsizetype displayLimit = 180;

struct Address
{
    QString scheme;
    QString host;
    std::optional<int> port;
    QString path;
};

// The host (an IPv6 address with its brackets) and the port text of an authority, after any user information;
// none when a bracket is not closed or is followed by anything but a port.
std::optional<std::pair<QString, QString>> hostAndPort(const QString& authority)
{
    const QString rest = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return std::nullopt;
        return std::pair { rest.left(close + 1), after.mid(1) };
    }
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::pair { rest, QString() };
    return std::pair { rest.left(colon), rest.mid(colon + 1) };
}

// An address with a scheme and a non-empty host, or none.
std::optional<Address> parse(const QString& text)
{
    static const QRegularExpression shape(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)([^?#]*)(?:\\?[^#]*)?(?:#.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression forbidden(QStringLiteral("[\\s\\x00-\\x1f\\x7f]"));
    if (text.contains(forbidden))
        return std::nullopt;
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto split = hostAndPort(match.captured(2));
    if (!split)
        return std::nullopt;
    const auto& [host, port] = *split;
    if (host.isEmpty())
        return std::nullopt;
    Address address { match.captured(1), host, std::nullopt, match.captured(3) };
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!ok || number < 0 || !port.front().isDigit())
            return std::nullopt;
        address.port = number;
    }
    return address;
}

QString withoutWww(QString host)
{
    static const QRegularExpression www(QStringLiteral("^www\\."), QRegularExpression::CaseInsensitiveOption);
    return host.remove(www).toLower();
}

const QRegularExpression& webScheme()
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    return scheme;
}

// The WHATWG reading of a host that ends in a number: one to four parts, each decimal, octal after a leading
// "0" or hexadecimal after "0x", the last filling the remaining bytes. None when it is no address.
std::optional<QString> ipv4(QStringList parts)
{
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    QList<quint64> numbers;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        int base = 10;
        QString digits = part;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            base = 16;
            digits = digits.mid(2);
        } else if (digits.size() > 1 && digits.front() == u'0') {
            base = 8;
            digits = digits.mid(1);
        }
        bool ok = digits.isEmpty(); // "0x" alone is zero
        const quint64 number = digits.isEmpty() ? 0 : digits.toULongLong(&ok, base);
        if (!ok || number > 0xffffffffULL)
            return std::nullopt;
        numbers << number;
    }
    quint64 address = numbers.takeLast();
    if (address >= (1ULL << (8 * (4 - numbers.size()))))
        return std::nullopt;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
        address += numbers[i] << (8 * (3 - i));
    }
    return QHostAddress(static_cast<quint32>(address)).toString();
}

bool endsInANumber(const QStringList& parts)
{
    QString last = parts.last();
    if (last.isEmpty() && parts.size() > 1)
        last = parts[parts.size() - 2];
    static const QRegularExpression number(QStringLiteral("^([0-9]+|0[xX][0-9A-Fa-f]*)$"));
    return number.match(last).hasMatch();
}

// The ASCII host of a domain as a browser reads it; none when a browser would refuse it.
std::optional<QString> domainHost(const QString& raw)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
    QString ascii = QUrl::toAce(decoded);
    static const QRegularExpression forbidden(QStringLiteral("[\\x00-\\x20#%/:<>?@\\[\\\\\\]^|\\x7f]"));
    if (ascii.isEmpty() || ascii.contains(forbidden)
        || ascii.contains(QRegularExpression(QStringLiteral("[^\\x21-\\x7e]"))))
        return std::nullopt;
    ascii = ascii.toLower();
    const QStringList parts = ascii.split(QLatin1Char('.'));
    if (endsInANumber(parts))
        return ipv4(parts);
    // One final dot names the same host; an empty label anywhere else names none.
    if (ascii.endsWith(QLatin1Char('.')))
        ascii.chop(1);
    if (ascii.isEmpty() || ascii.split(QLatin1Char('.')).contains(QString()))
        return std::nullopt;
    return ascii;
}

QString withoutLeadingWww(const QString& host)
{
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

} // namespace

std::optional<Origin> origin(const QString& address)
{
    // Control characters and spaces at the ends go, and tabs and line breaks anywhere.
    QString text = address;
    while (!text.isEmpty() && text.front().unicode() <= 0x20)
        text.remove(0, 1);
    while (!text.isEmpty() && text.back().unicode() <= 0x20)
        text.chop(1);
    text.remove(QRegularExpression(QStringLiteral("[\\t\\n\\r]")));

    static const QRegularExpression schemeShape(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch scheme = schemeShape.match(text);
    if (!scheme.hasMatch())
        return std::nullopt;
    Origin result { scheme.captured(1).toLower(), {}, 0 };
    if (result.scheme != QLatin1String("http") && result.scheme != QLatin1String("https"))
        return std::nullopt;
    result.port = result.scheme == QLatin1String("https") ? 443 : 80;

    // In these schemes any run of slashes and backslashes leads to the authority, and either ends it.
    qsizetype start = scheme.capturedEnd();
    while (start < text.size() && (text[start] == u'/' || text[start] == u'\\'))
        ++start;
    qsizetype end = start;
    while (end < text.size() && !QStringLiteral("/\\?#").contains(text[end]))
        ++end;
    const auto split = hostAndPort(text.mid(start, end - start));
    if (!split)
        return std::nullopt;
    const auto& [host, port] = *split;
    if (!port.isEmpty()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        bool ok = false;
        const int number = port.toInt(&ok);
        if (!digits.match(port).hasMatch() || !ok || number > 65535)
            return std::nullopt;
        result.port = number;
    }
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1Char('['))) {
        QHostAddress literal;
        const QString inside = host.mid(1, host.size() - 2);
        if (inside.contains(QLatin1Char('%')) || !literal.setAddress(inside)
            || literal.protocol() != QHostAddress::IPv6Protocol)
            return std::nullopt;
        result.host = QLatin1Char('[') + literal.toString() + QLatin1Char(']');
        return result;
    }
    const auto ascii = domainHost(host);
    if (!ascii)
        return std::nullopt;
    result.host = *ascii;
    return result;
}

bool offers(const QString& saved, const QString& page)
{
    const auto read = [](const QString& text) {
        const QString trimmed = text.trimmed();
        static const QRegularExpression hasScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        // A bare host name ("example.com", "example.com:8443") stands for https.
        static const QRegularExpression hostWithPort(QStringLiteral("^[^:/]+:[0-9]+($|/)"));
        const bool bare = !hasScheme.match(trimmed).hasMatch() || hostWithPort.match(trimmed).hasMatch();
        return origin(bare ? QStringLiteral("https://") + trimmed : trimmed);
    };
    const auto entry = read(saved);
    const auto visited = read(page);
    if (!entry || !visited || entry->scheme != visited->scheme || entry->port != visited->port)
        return false;
    const QString entryHost = withoutLeadingWww(entry->host);
    const QString pageHost = withoutLeadingWww(visited->host);
    if (pageHost == entryHost)
        return true;
    // A page on a sub-domain of the entry's host; never the reverse, or a page on a shared parent
    // ("github.io") would list every user site's credentials. Addresses have no sub-domains.
    const bool address
        = entryHost.startsWith(QLatin1Char('[')) || QHostAddress(entryHost).protocol() == QHostAddress::IPv4Protocol;
    return !address && pageHost.endsWith(QLatin1Char('.') + entryHost);
}

QString displayUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QString display = trimmed;
    if (const auto address = parse(trimmed)) {
        display = address->scheme + QStringLiteral("://") + address->host;
        if (address->port)
            display += QLatin1Char(':') + QString::number(*address->port);
        if (address->path != QStringLiteral("/"))
            display += address->path;
    }
    return firstCharacters(display, displayLimit);
}

QString hostname(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString withScheme = webScheme().match(trimmed).hasMatch() ? trimmed : QStringLiteral("https://") + trimmed;
    if (const auto address = parse(withScheme))
        return withoutWww(address->host);
    static const QRegularExpression separators(QStringLiteral("[/?#:]"));
    QString rest = trimmed;
    rest.remove(webScheme());
    const QStringList pieces = rest.split(separators, Qt::SkipEmptyParts);
    return withoutWww(pieces.isEmpty() ? QString() : pieces.first());
}

} // namespace zarvo::HostUrl
