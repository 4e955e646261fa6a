#include "ZarvoClient/Backend/Transfer/DriveHTTPAnswers.h"

#include "ZarvoClient/Backend/Transfer/TransferPeerJson.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zarvo::DriveHTTPAnswers {

namespace {

constexpr double bytesPerGB = 1073741824.0;

std::optional<QJsonDocument> document(const QByteArray& body)
{
    QJsonParseError error;
    QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || parsed.isNull())
        return std::nullopt;
    return parsed;
}

QString stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<TransferPeer> userPeer(const QString& name, const QJsonValue& value)
{
    const QJsonObject user = value.toObject();
    if (user.isEmpty() || !user.value(QStringLiteral("commonname")).isString())
        return std::nullopt;
    return TransferPeer {
        user.value(QStringLiteral("commonname")).toString(),
        name,
        stringMember(user, QStringLiteral("email")),
        stringMember(user, QStringLiteral("ip")),
        user.value(QStringLiteral("qkd_ready")).toBool(false),
        user.value(QStringLiteral("connected")).toBool(false),
    };
}

// A JSON number, or a string that is wholly a decimal number.
std::optional<double> figure(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    const QByteArray text = value.toString().toUtf8();
    double number = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), number);
    if (error != std::errc() || end != text.constData() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

QList<TransferPeer> users(const QByteArray& body, const QString& selfID)
{
    const std::optional<QJsonDocument> parsed = document(body);
    if (parsed && parsed->isObject()) {
        const QJsonObject object = parsed->object();
        QList<TransferPeer> peers;
        for (auto member = object.begin(); member != object.end(); ++member) {
            std::optional<TransferPeer> peer = userPeer(member.key(), member.value());
            if (!peer || (!selfID.isEmpty() && normalisedTransportID(peer->commonname) == selfID))
                continue;
            peers.append(std::move(*peer));
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(peers.begin(), peers.end(), [&](const TransferPeer& a, const TransferPeer& b) {
            if (a.isReachable != b.isReachable)
                return a.isReachable;
            return collator.compare(a.name, b.name) < 0;
        });
        return peers;
    }
    return TransferPeerJson::listFromJson(body).value_or(QList<TransferPeer>());
}

std::optional<DriveUsage> driveUsage(const QByteArray& body)
{
    const std::optional<QJsonDocument> parsed = document(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->object();
    std::optional<double> total = figure(object, QStringLiteral("allocated_bytes"));
    if (!total)
        total = figure(object, QStringLiteral("total_bytes"));
    if (!total)
        return std::nullopt;
    double used = *total - *total;
    if (const std::optional<double> reported = figure(object, QStringLiteral("used_bytes")))
        used = *reported;
    else if (const std::optional<double> available = figure(object, QStringLiteral("available_bytes")))
        used = *total - *available;
    return DriveUsage { used / bytesPerGB, *total / bytesPerGB };
}

QJsonValue dnsData(const QByteArray& body)
{
    const std::optional<QJsonDocument> parsed = document(body);
    if (!parsed)
        return QJsonObject();
    return parsed->isArray() ? QJsonValue(parsed->array()) : QJsonValue(parsed->object());
}

std::optional<QString> encodedToken(const QByteArray& body)
{
    const std::optional<QJsonDocument> parsed = document(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonValue token = parsed->object().value(QStringLiteral("token"));
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    // "&", "=" and "+" are encoded too: kept, they would let the token end itself and add a parameter, or
    // read back as a space.
    return QString::fromLatin1(QUrl::toPercentEncoding(token.toString(), QByteArrayLiteral("!$'()*,-./:;?_~@")));
}

} // namespace zarvo::DriveHTTPAnswers
