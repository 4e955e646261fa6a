#include "ZarvoVaultHost/HostUrl.h"

#include "ZarvoVaultHostCore/VaultText.h"

#include <QRegularExpression>

#include <optional>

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
    const QString authority = match.captured(2);
    const QString hostAndPort = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    QString host = hostAndPort;
    QString port;
    if (hostAndPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostAndPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = hostAndPort.left(close + 1);
        const QString rest = hostAndPort.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = rest.mid(1);
    } else if (const qsizetype colon = hostAndPort.indexOf(QLatin1Char(':')); colon >= 0) {
        host = hostAndPort.left(colon);
        port = hostAndPort.mid(colon + 1);
    }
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

} // namespace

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
