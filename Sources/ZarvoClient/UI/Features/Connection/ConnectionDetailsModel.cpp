#include "ZarvoClient/UI/Features/Connection/ConnectionDetailsModel.h"

namespace zarvo {

QVariant ConnectionDetailsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConnectionDetail& detail = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case keyRole:
        return detail.key;
    case valueRole:
        return detail.value;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionDetailsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(keyRole, "key");
    names.insert(valueRole, "value");
    return names;
}

} // namespace zarvo
