#pragma once

#include "ZarvoClient/UI/Features/KeyedRowListModel.h"

namespace zarvo {

// One entry of the connection's details table.
struct ConnectionDetail
{
    QString key;
    QString value;

    bool operator==(const ConnectionDetail&) const = default;
};

// The connection details the network page lists, one row per key, in the order they are given.
class ConnectionDetailsModel final : public KeyedRowListModel<ConnectionDetail>
{
public:
    enum Role { keyRole = Qt::UserRole + 1, valueRole };

    using KeyedRowListModel::KeyedRowListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ConnectionDetail& detail) const override { return detail.key; }
};

} // namespace zarvo
