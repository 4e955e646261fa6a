#pragma once

#include "ZarvoClient/UI/Features/KeyedRowListModel.h"
#include "ZarvoVaultFormat/VaultEntry.h"

#include <QHash>
#include <QList>

#include <optional>

namespace zarvo {

// One vault entry as the widget lists it; the key is its id, numbered where a malformed list repeats one.
struct VaultEntryRow
{
    QString key;
    VaultEntry entry;

    bool operator==(const VaultEntryRow&) const = default;
};

// The vault widget's entries, one row each in the stored order: the display role is the title line, and a
// revealed secret is shown only for the rows the user opened. Main thread only.
class VaultEntryListModel final : public KeyedRowListModel<VaultEntryRow>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VaultEntryListModel)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        usernameRole,
        // The opened secret, or an invalid value.
        revealedRole,
    };

    explicit VaultEntryListModel(QObject* parent = nullptr);

    QList<VaultEntry> entries() const;
    const VaultEntry& entry(int row) const { return rowAt(row).entry; }
    const QHash<QString, QString>& revealed() const { return m_revealed; }
    enum class Secrets { keep, close };
    // Rows of entries that stayed keep their place and change only where they differ; the opened secrets stay
    // open or all close.
    void setEntries(const QList<VaultEntry>& entries, Secrets secrets);
    // Opens or closes one entry's secret; only the rows of that id change.
    void setRevealed(const QString& id, const std::optional<QString>& secret);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const VaultEntryRow& row) const override { return row.key; }

private:
    void revealedChanged(const QString& id);

    QHash<QString, QString> m_revealed;
};

} // namespace zarvo
