#include "ZarvoClient/Backend/Transfer/PeerList.h"

#include "ZarvoClient/Backend/Transfer/TransportID.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace zarvo::PeerList {

namespace {

bool flag(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString())
        return value.toString().toLower() == QLatin1String("true");
    return false;
}

QString string(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<QList<TransferPeer>> fromRelayUsers(const QJsonValue& users, const QString& ownID)
{
    if (!users.isArray())
        return std::nullopt;
    const QJsonArray list = users.toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& user) { return user.isObject(); }))
        return std::nullopt;

    QList<TransferPeer> peers;
    for (const QJsonValue& entry : list) {
        const QJsonObject user = entry.toObject();
        const QString commonname = string(user, "commonname");
        if (commonname.isEmpty())
            continue;
        if (!ownID.isEmpty() && normalisedTransportID(commonname) == ownID)
            continue;
        const QJsonValue username = user.value(QLatin1String("username"));
        TransferPeer peer;
        peer.commonname = commonname;
        peer.name = username.isString() ? username.toString() : commonname;
        peer.address = string(user, "local_ip");
        peer.qkdReady = flag(user.value(QLatin1String("qkd_ready")));
        peer.isReachable = flag(user.value(QLatin1String("connected")));
        peers.append(peer);
    }
    sort(peers);
    return peers;
}

void sort(QList<TransferPeer>& peers)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(peers.begin(), peers.end(), [&collator](const TransferPeer& a, const TransferPeer& b) {
        if (a.isReachable != b.isReachable)
            return a.isReachable;
        return collator.compare(a.name, b.name) < 0;
    });
}

} // namespace zarvo::PeerList
