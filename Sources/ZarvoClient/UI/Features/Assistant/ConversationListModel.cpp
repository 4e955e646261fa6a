#include "ZarvoClient/UI/Features/Assistant/ConversationListModel.h"

#include <algorithm>
#include <ranges>

namespace zarvo {

ConversationListModel::ConversationListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ConversationListModel::setConversations(const QList<OssiaConversation>& conversations, const QString& activeID)
{
    QList<Row> rows;
    for (const OssiaConversation& conversation : conversations | std::views::reverse) {
        if (!conversation.messages.isEmpty())
            rows.append({ conversation.id, conversation.title(), conversation.id == activeID });
    }
    const bool sameIDs = std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(),
        [](const Row& left, const Row& right) { return left.id == right.id; });
    if (!sameIDs) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows[row] == m_rows[row])
            continue;
        m_rows[row] = rows[row];
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    }
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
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
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(activeRole, "active");
    return names;
}

} // namespace zarvo
