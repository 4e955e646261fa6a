#include "ZarvoClient/UI/Features/Notifications/NotificationListModel.h"

namespace zarvo {

QVariant NotificationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NotificationRecord& record = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return record.message;
    case recordRole:
        return QVariant::fromValue(record);
    case typeRole:
        return severityWord(record.severity);
    case dateRole:
        return record.date;
    default:
        return {};
    }
}

QHash<int, QByteArray> NotificationListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(recordRole, "record");
    names.insert(typeRole, "notificationType");
    names.insert(dateRole, "date");
    return names;
}

QString NotificationListModel::keyOf(const NotificationRecord& record) const
{
    return QString::number(record.id);
}

} // namespace zarvo
