#include "ZarvoClient/Backend/Transfer/TransferPeerJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo::TransferPeerJson {

namespace {

bool readString(const QJsonObject& object, const char* key, QString& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

bool readBool(const QJsonObject& object, const char* key, bool& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return false;
    into = value.toBool();
    return true;
}

} // namespace

OrderedJson toJson(const TransferPeer& peer)
{
    return OrderedJson::object({
        { "commonname", peer.commonname },
        { "name", peer.name },
        { "email", peer.email },
        { "address", peer.address },
        { "qkdReady", peer.qkdReady },
        { "isReachable", peer.isReachable },
    });
}

std::optional<TransferPeer> fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    TransferPeer peer;
    if (!readString(object, "commonname", peer.commonname) || !readString(object, "name", peer.name)
        || !readString(object, "email", peer.email) || !readString(object, "address", peer.address)
        || !readBool(object, "qkdReady", peer.qkdReady) || !readBool(object, "isReachable", peer.isReachable))
        return std::nullopt;
    return peer;
}

std::optional<QList<TransferPeer>> listFromJson(const QByteArray& document)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    if (!parsed.isArray())
        return std::nullopt;
    QList<TransferPeer> peers;
    for (const QJsonValue& entry : parsed.array()) {
        std::optional<TransferPeer> peer = fromJson(entry);
        if (!peer)
            return std::nullopt;
        peers.append(*peer);
    }
    return peers;
}

} // namespace zarvo::TransferPeerJson
