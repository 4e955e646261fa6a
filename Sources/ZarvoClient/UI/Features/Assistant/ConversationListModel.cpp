#include "ZarvoClient/UI/Features/Assistant/ConversationListModel.h"

#include <ranges>

namespace zarvo {

ConversationListModel::ConversationListModel(QObject* parent)
    : KeyedRowListModel(parent)
{
}

void ConversationListModel::setConversations(const QList<OssiaConversation>& conversations, const QString& activeID)
{
    QList<ConversationRow> rows;
    for (const OssiaConversation& conversation : conversations | std::views::reverse) {
        if (!conversation.messages.isEmpty())
            rows.append({ conversation.id, conversation.title(), conversation.id == activeID });
    }
    setRows(rows);
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversationRow& row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case idRole:
        return row.id;
    case activeRole:
        return row.active;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedRowListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(activeRole, "active");
    return names;
}

} // namespace zarvo
