#pragma once

#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>

#include <optional>

// The strict JSON form of a peer: the six field names as keys, all required with their exact types.
namespace zarvo::TransferPeerJson {

OrderedJson toJson(const TransferPeer& peer);
// None when a key is missing or has another type; keys beyond the six are ignored.
std::optional<TransferPeer> fromJson(const QJsonValue& value);
// A JSON array of peers; none when the document is no array or any one entry fails.
std::optional<QList<TransferPeer>> listFromJson(const QByteArray& document);

} // namespace zarvo::TransferPeerJson
