#pragma once

#include "ZarvoVaultFormat/VaultEntry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace zarvo {

// The vault widget's entries, one row each in the stored order: the display role is the title line, and a
// revealed secret is shown only for the rows the user opened. Main thread only.
class VaultEntryListModel final : public QAbstractListModel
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

    const QList<VaultEntry>& entries() const { return m_entries; }
    const QHash<QString, QString>& revealed() const { return m_revealed; }
    enum class Secrets { keep, close };
    // A new list resets the model; the opened secrets stay open or all close.
    void setEntries(const QList<VaultEntry>& entries, Secrets secrets);
    // Opens or closes one entry's secret; only the rows of that id change.
    void setRevealed(const QString& id, const std::optional<QString>& secret);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<VaultEntry> m_entries;
    QHash<QString, QString> m_revealed;
};

} // namespace zarvo
