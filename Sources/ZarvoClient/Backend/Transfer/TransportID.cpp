/*
 * Builds the names and the address used on the transfer relay. Ids pass through
 * normalisedTransportID, both for comparing and for the announcement in relayURI, so differently
 * written forms of one id meet in a single key.
 */
#include "ZarvoClient/Backend/Transfer/TransportID.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Whitespace.h"

#include <QStringList>
#include <QUrl>

namespace zarvo {

namespace {

QString queryItem(const QString& name, const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
        + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// For example " AB-12-Cd " becomes "ab12cd".
QString normalisedTransportID(const QString& id)
{
    QString key = trimmedSpaces(id);
    key.remove(QLatin1Char('-'));
    return key.toLower();
}

QString relayURI(
    const QString& tunnelIP, const QString& commonName, bool qkdReady, const QString& endpoint, const QString& username)
{
    const QStringList pieces = tunnelIP.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString prefix;
    if (pieces.size() < 2) {
        Log::error(
            QStringLiteral("Relay URI built with no tunnel address — falling back to 10.17, which is probably wrong"));
        prefix = QStringLiteral("10.17");
    } else {
        prefix = pieces.at(0) + QLatin1Char('.') + pieces.at(1);
    }
    // Names and values are percent-encoded one by one, so an "&" or "=" inside a user name cannot
    // split the query.
    const QStringList query {
        queryItem(QStringLiteral("commonname"), normalisedTransportID(commonName)),
        queryItem(QStringLiteral("qkd_ready"), qkdReady ? QStringLiteral("True") : QStringLiteral("False")),
        queryItem(QStringLiteral("endpoint"), endpoint),
        queryItem(QStringLiteral("username"), username),
    };
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(prefix + QStringLiteral(".0.1"));
    url.setPort(8099);
    // A WebSocket handshake's request line needs an origin-form target: "GET /?…", never "GET ?…".
    url.setPath(QStringLiteral("/"));
    // The items are already encoded; strict mode takes them as they are instead of repairing them.
    url.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    // An address that makes no valid URL yields an empty string, which callers must expect.
    if (!url.isValid())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QString selfTransportID(const VPNSession& session)
{
    QString id = session.commonName;
    if (id.isEmpty()) {
        // With neither a common name nor an active account the id stays empty.
        if (const auto account = Accounts::active())
            id = account->deviceID;
    }
    return normalisedTransportID(id);
}

} // namespace zarvo
