#pragma once

#include "ZarvoClient/Core/NotificationRecord.h"
#include "ZarvoClient/UI/Features/KeyedListModel.h"

namespace zarvo {

// The recorded notifications, newest first, one row each.
class NotificationListModel final : public KeyedListModel<NotificationRecord>
{
public:
    enum Role { recordRole = Qt::UserRole + 1, typeRole, dateRole };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const NotificationRecord& record) const override;
};

} // namespace zarvo
