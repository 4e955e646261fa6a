#include "ZarvoClient/UI/Features/Transfer/RecipientListModel.h"

#include <algorithm>

namespace zarvo {

RecipientListModel::RecipientListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void RecipientListModel::setRows(const QList<TransferPeer>& peers, const QSet<QString>& selected)
{
    const bool sameKeys = std::equal(peers.begin(), peers.end(), m_peers.begin(), m_peers.end(),
        [](const TransferPeer& left, const TransferPeer& right) { return left.commonname == right.commonname; });
    if (!sameKeys) {
        beginResetModel();
        m_peers = peers;
        m_selected = selected;
        endResetModel();
        return;
    }
    const QSet<QString> previous = std::exchange(m_selected, selected);
    for (qsizetype row = 0; row < peers.size(); ++row) {
        const QString& key = peers[row].commonname;
        if (peers[row] == m_peers[row] && previous.contains(key) == selected.contains(key))
            continue;
        m_peers[row] = peers[row];
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    }
}

int RecipientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_peers.size());
}

QVariant RecipientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_peers.size())
        return {};
    const TransferPeer& peer = m_peers[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return peer.displayName();
    case Qt::ToolTipRole:
        if (!peer.isReachable)
            return {};
        return peer.qkdReady ? QStringLiteral("QKD Connected") : QStringLiteral("Connected");
    case commonnameRole:
        return peer.commonname;
    case addressRole:
        return peer.address;
    case reachableRole:
        return peer.isReachable;
    case qkdReadyRole:
        return peer.qkdReady;
    case selectedRole:
        return m_selected.contains(peer.commonname);
    default:
        return {};
    }
}

Qt::ItemFlags RecipientListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_peers.size())
        return Qt::NoItemFlags;
    return m_peers[index.row()].isReachable ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RecipientListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(commonnameRole, "commonname");
    names.insert(addressRole, "address");
    names.insert(reachableRole, "reachable");
    names.insert(qkdReadyRole, "qkdReady");
    names.insert(selectedRole, "selected");
    return names;
}

} // namespace zarvo
