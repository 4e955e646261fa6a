#pragma once

#include "ZarvoClient/Core/TransferPeer.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace zarvo {

// The Share page's recipients, one row each: the display role is the name, the tooltip says how the peer is
// reached, and an unreachable peer's row is not enabled. Main thread only.
class RecipientListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecipientListModel)

public:
    enum Role {
        commonnameRole = Qt::UserRole + 1,
        addressRole,
        reachableRole,
        qkdReadyRole,
        selectedRole,
    };

    explicit RecipientListModel(QObject* parent = nullptr);

    // The same peers in the same order change only the rows that differ; any other list resets the model.
    void setRows(const QList<TransferPeer>& peers, const QSet<QString>& selected);
    const TransferPeer& peer(int row) const { return m_peers.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TransferPeer> m_peers;
    QSet<QString> m_selected;
};

} // namespace zarvo
