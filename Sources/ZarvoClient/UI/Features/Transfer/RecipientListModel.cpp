#include "ZarvoClient/UI/Features/Transfer/RecipientListModel.h"

namespace zarvo {

RecipientListModel::RecipientListModel(QObject* parent)
    : KeyedRowListModel(parent)
{
}

void RecipientListModel::setRows(const QList<TransferPeer>& peers, const QSet<QString>& selected)
{
    const QList<QString> keys = numberedKeys(peers, [](const TransferPeer& peer) { return peer.commonname; });
    QList<RecipientRow> rows;
    rows.reserve(peers.size());
    for (qsizetype row = 0; row < peers.size(); ++row)
        rows.append({ keys[row], peers[row], selected.contains(peers[row].commonname) });
    KeyedRowListModel::setRows(rows);
}

QVariant RecipientListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TransferPeer& peer = rowAt(index.row()).peer;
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
        return rowAt(index.row()).selected;
    default:
        return {};
    }
}

Qt::ItemFlags RecipientListModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return rowAt(index.row()).peer.isReachable ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                                               : Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RecipientListModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedRowListModel::roleNames();
    names.insert(commonnameRole, "commonname");
    names.insert(addressRole, "address");
    names.insert(reachableRole, "reachable");
    names.insert(qkdReadyRole, "qkdReady");
    names.insert(selectedRole, "selected");
    return names;
}

} // namespace zarvo
