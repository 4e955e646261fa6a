/*
 * Derives the socket URL, API base and host from the address text an account holds.
 * resolveSocketURL() first builds a candidate from the text, then passes it through
 * isUsableSocketURL(), so a derived address meets the same scheme and host rules as a complete
 * one.
 */
#include "ZarvoClient/Backend/Management/ManagementAddress.h"

#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/Log.h"

#include <QUrl>

namespace zarvo::ManagementAddress {

namespace {

// `host` may carry a port ("127.0.0.1:8443"); only the name counts when hosts are compared.
QString hostName(const QString& host)
{
    // A scheme is put in front because QUrl would otherwise read the name before the colon as the
    // scheme. An empty `host` gives an empty name.
    return QUrl(QStringLiteral("https://") + host).host();
}

std::optional<QString> resolveUnchecked(const QString& text, const QString& host, const QString& socketScheme)
{
    if (text.startsWith(u'/'))
        return socketScheme + QStringLiteral("://") + host + text;
    const QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty())
        return socketScheme + QStringLiteral("://") + host + u'/' + text;
    const QString scheme = url.scheme().toLower();
    if (url.host().isEmpty())
        return std::nullopt;
    if (scheme == QStringLiteral("ws") || scheme == QStringLiteral("wss"))
        return text;
    // The given scheme decides here, not socketScheme: an http address becomes ws even for a
    // secure account, and the later check then applies the plain transport rule to it.
    if (scheme == QStringLiteral("http"))
        return QStringLiteral("ws://") + url.host() + url.path(QUrl::FullyEncoded);
    if (scheme == QStringLiteral("https"))
        return QStringLiteral("wss://") + url.host() + url.path(QUrl::FullyEncoded);
    return std::nullopt;
}

} // namespace

bool isUsableSocketURL(const QString& url, const QString& host)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QStringLiteral("ws") && scheme != QStringLiteral("wss"))) {
        Log::error(QStringLiteral("Account socket URL is not a usable ws/wss URL: ") + url);
        return false;
    }
    if (scheme == QStringLiteral("ws") && !NetworkSecurity::plainTransportAllowed()) {
        Log::error(QStringLiteral("Refused a plain ws account socket URL: ") + url);
        return false;
    }
    if (parsed.host().compare(hostName(host), Qt::CaseInsensitive) != 0) {
        Log::error(QStringLiteral("Refused an account socket URL for another host than %1: %2").arg(host, url));
        return false;
    }
    return true;
}

std::optional<QString> resolveSocketURL(const QString& raw, const QString& host, bool secure)
{
    const QString text = raw.trimmed();
    if (text.isEmpty() || host.isEmpty())
        return std::nullopt;
    const QString socketScheme = secure ? QStringLiteral("wss") : QStringLiteral("ws");
    std::optional<QString> resolved = resolveUnchecked(text, host, socketScheme);
    if (!resolved || !isUsableSocketURL(*resolved, host))
        return std::nullopt;
    return resolved;
}

QString apiBase(const QString& socketURL)
{
    const QUrl url(socketURL);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const bool secure = url.scheme() == QStringLiteral("wss") || url.scheme() == QStringLiteral("https");
    QString base = (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + url.host();
    if (url.port() != -1)
        base += u':' + QString::number(url.port());
    return base;
}

std::optional<QString> host(const QString& socketURL)
{
    const QUrl url(socketURL);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

} // namespace zarvo::ManagementAddress
