#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaConversation.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace zarvo {

// The side panel's conversations: those with something asked in them, newest first; the display role is the
// title. Main thread only.
class ConversationListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationListModel)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        activeRole,
    };

    explicit ConversationListModel(QObject* parent = nullptr);

    // The same conversations in the same order change only the rows that differ; any other list resets the
    // model.
    void setConversations(const QList<OssiaConversation>& conversations, const QString& activeID);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row
    {
        QString id;
        QString title;
        bool active = false;
        bool operator==(const Row&) const = default;
    };
    QList<Row> m_rows;
};

} // namespace zarvo
