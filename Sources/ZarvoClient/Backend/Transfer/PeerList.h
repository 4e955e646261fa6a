#pragma once

#include "ZarvoClient/Core/TransferPeer.h"

#include <QJsonValue>
#include <QList>

#include <optional>

// The relay's "users" list as peers to offer.
namespace zarvo::PeerList {

// None when the value is not a list of objects. Users without a "commonname" are skipped, and so is this
// device (ownID in key form, when not empty). The result is sorted.
std::optional<QList<TransferPeer>> fromRelayUsers(const QJsonValue& users, const QString& ownID);

// Reachable peers first, then by name, localized and case-insensitive; equal peers keep their order.
void sort(QList<TransferPeer>& peers);

} // namespace zarvo::PeerList
