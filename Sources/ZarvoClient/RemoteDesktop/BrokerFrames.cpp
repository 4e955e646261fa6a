#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace zarvo::BrokerFrames {

QJsonObject requestSession(const QString& targetDeviceID)
{
    return { { QLatin1String("type"), QLatin1String("request_session") },
        { QLatin1String("target_device_id"), targetDeviceID } };
}

QJsonObject sessionResponse(const QString& sessionID, bool accept)
{
    return { { QLatin1String("type"), QLatin1String("session_response") }, { QLatin1String("session_id"), sessionID },
        { QLatin1String("accept"), accept } };
}

QJsonObject endSession(const QString& sessionID)
{
    return { { QLatin1String("type"), QLatin1String("end_session") }, { QLatin1String("session_id"), sessionID } };
}

namespace {

Inbound consentRequest(const QJsonObject& object)
{
    const QString id = object.value(QLatin1String("session_id")).toString();
    const QDateTime expiresAt
        = QDateTime::fromString(object.value(QLatin1String("expires_at")).toString(), Qt::ISODateWithMs);
    if (id.isEmpty() || !expiresAt.isValid())
        return std::monostate {};
    return RDPConsentRequest { id, object.value(QLatin1String("from_device_id")).toString(),
        object.value(QLatin1String("from_email")).toString(), object.value(QLatin1String("from_company")).toString(),
        expiresAt };
}

Inbound peerList(const QJsonObject& object)
{
    const QJsonValue list = object.value(QLatin1String("peers"));
    if (!list.isArray())
        return std::monostate {};
    QList<RDPPeer> peers;
    for (const QJsonValue& value : list.toArray()) {
        if (const std::optional<RDPPeer> peer = RDPPeer::fromJson(value.toObject()))
            peers.append(*peer);
    }
    return peers;
}

// The token goes to the relay as one line, so it may hold no control character.
bool isPlainToken(const QString& token)
{
    return !token.isEmpty()
        && std::ranges::none_of(token, [](QChar c) { return c.category() == QChar::Other_Control; });
}

Inbound sessionRelay(const QJsonObject& object)
{
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    const int port = object.value(QLatin1String("relay_port")).toInt(0);
    SessionRelay relay { text("session_id"), text("relay_host"), quint16(port), text("relay_token"), {} };
    if (relay.sessionID.isEmpty() || relay.host.isEmpty() || port < 1 || port > 65535 || !isPlainToken(relay.token))
        return std::monostate {};
    relay.login.certificateSHA256 = text("certificate_sha256");
    relay.login.user = text("user");
    relay.login.password = text("password");
    relay.login.domain = text("domain");
    return relay;
}

} // namespace

Inbound parse(const QByteArray& frame)
{
    const QJsonObject object = QJsonDocument::fromJson(frame).object();
    const QString type = object.value(QLatin1String("type")).toString();
    if (type == QLatin1String("session_request"))
        return consentRequest(object);
    if (type == QLatin1String("session_started")) {
        const QString id = object.value(QLatin1String("session_id")).toString();
        return id.isEmpty() ? Inbound {} : Inbound { SessionStarted { id } };
    }
    if (type == QLatin1String("peers"))
        return peerList(object);
    if (type == QLatin1String("session_relay"))
        return sessionRelay(object);
    if (type == QLatin1String("session_ended")) {
        const QString id = object.value(QLatin1String("session_id")).toString();
        return id.isEmpty() ? Inbound {} : Inbound { SessionEnded { id } };
    }
    return std::monostate {};
}

} // namespace zarvo::BrokerFrames
