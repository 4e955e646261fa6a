#include "ZarvoClient/Security/Protection/SecurityAgentPreferences.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OrderedJson.h"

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
    if (text.isEmpty() || text.size() > 253)
        return false;
    if (text.contains(u':')) {
        const QString literal = QStringLiteral("0123456789abcdefABCDEF:.");
        return std::ranges::all_of(text, [&](QChar c) { return literal.contains(c); });
    }
    QStringView name(text);
    if (name.endsWith(u'.'))
        name.chop(1);
    for (const QStringView label : name.split(u'.'))
        if (!isLabel(label))
            return false;
    return true;
}

} // namespace zarvo
