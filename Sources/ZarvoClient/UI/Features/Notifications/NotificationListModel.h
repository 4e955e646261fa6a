#pragma once

#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/UI/Features/KeyedRowListModel.h"

namespace zarvo {

// The recorded notifications, newest first, one row each.
class NotificationListModel final : public KeyedRowListModel<NotificationRecord>
{
public:
    enum Role { recordRole = Qt::UserRole + 1, typeRole, dateRole };

    using KeyedRowListModel::KeyedRowListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const NotificationRecord& record) const override;
};

} // namespace zarvo
