#include "ZarvoClient/Security/Protection/SecurityAgentPreferences.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {
namespace {

constexpr qint64 maxFileBytes = 64 * 1024;

// False when the key holds something other than null or the wanted type.
bool take(const QJsonObject& object, const char* key, bool& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    into = value.toBool();
    return true;
}

bool take(const QJsonObject& object, const char* key, QString& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    const auto alphanumeric
        = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); };
    for (const QChar c : label)
        if (!alphanumeric(c) && c != u'-')
            return false;
    return alphanumeric(label.front()) && alphanumeric(label.back());
}

bool isNumber(QStringView text)
{
    return !text.isEmpty() && std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Decimal digits without a leading zero (which some resolvers read as octal), at most `largest`.
bool isDecimal(QStringView text, int largest)
{
    if (!isNumber(text) || text.size() > 5 || (text.size() > 1 && text.front() == u'0'))
        return false;
    return text.toInt() <= largest;
}

bool isPort(QStringView text)
{
    return isDecimal(text, 65535) && text.toInt() > 0;
}

bool isIPv4(const QList<QStringView>& labels)
{
    return labels.size() == 4 && std::ranges::all_of(labels, [](QStringView part) { return isDecimal(part, 255); });
}

} // namespace

std::optional<SecurityAgentPreferences> SecurityAgentPreferences::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SecurityAgentPreferences preferences;
    if (!take(object, "enabled", preferences.enabled) || !take(object, "manager", preferences.manager)
        || !take(object, "agentName", preferences.agentName)
        || !take(object, "autoPointAtGateway", preferences.autoPointAtGateway)
        || !take(object, "autoInstall", preferences.autoInstall))
        return std::nullopt;
    return preferences;
}

QByteArray SecurityAgentPreferences::encode() const
{
    return OrderedJson::object(
        { { QStringLiteral("enabled"), enabled }, { QStringLiteral("manager"), manager },
            { QStringLiteral("agentName"), agentName }, { QStringLiteral("autoPointAtGateway"), autoPointAtGateway },
            { QStringLiteral("autoInstall"), autoInstall } })
        .toJson();
}

QString SecurityAgentPreferences::filePath()
{
    return AppPaths::cnf() + QStringLiteral("/wazuh.conf");
}

SecurityAgentPreferences SecurityAgentPreferences::read()
{
    const auto bytes = Files::readBytes(filePath(), maxFileBytes);
    if (!bytes)
        return {};
    return decode(*bytes).value_or(SecurityAgentPreferences {});
}

void SecurityAgentPreferences::write() const
{
    Files::writeBytes(encode(), filePath());
}

bool isValidManagerAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty() || text.size() > 253 + 6)
        return false;
    const qsizetype colons = text.count(u':');
    if (colons > 1) {
        // An IPv6 literal, bare: no zone, no brackets and so no port.
        QHostAddress literal;
        return !text.contains(u'%') && literal.setAddress(text) && literal.protocol() == QHostAddress::IPv6Protocol;
    }
    QStringView host(text);
    if (colons == 1) {
        const qsizetype colon = text.indexOf(u':');
        if (!isPort(QStringView(text).mid(colon + 1)))
            return false;
        host = host.first(colon);
    }
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (host.endsWith(u'.'))
        host.chop(1);
    const QList<QStringView> labels = host.split(u'.');
    // A name whose last label is a number is read as an IPv4 address, so it must be a whole one.
    if (isNumber(labels.back()))
        return isIPv4(labels);
    return std::ranges::all_of(labels, isLabel);
}

} // namespace zarvo
