#pragma once

#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoClient/UI/Features/KeyedRowListModel.h"

#include <QList>
#include <QSet>

namespace zarvo {

// One recipient as the Share page lists it.
struct RecipientRow
{
    QString key;
    TransferPeer peer;
    bool selected = false;

    bool operator==(const RecipientRow&) const = default;
};

// The Share page's recipients, one row each: the display role is the name, the tooltip says how the peer is
// reached, and an unreachable peer's row is not enabled. Main thread only.
class RecipientListModel final : public KeyedRowListModel<RecipientRow>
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

    // Rows of peers that stayed keep their place and change only where they differ.
    void setRows(const QList<TransferPeer>& peers, const QSet<QString>& selected);
    const TransferPeer& peer(int row) const { return rowAt(row).peer; }

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const RecipientRow& row) const override { return row.key; }
};

} // namespace zarvo
