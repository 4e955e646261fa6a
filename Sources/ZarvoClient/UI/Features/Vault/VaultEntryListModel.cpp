#include "ZarvoClient/UI/Features/Vault/VaultEntryListModel.h"

#include "ZarvoClient/UI/Features/Vault/VaultWidgetModel.h"

namespace zarvo {

VaultEntryListModel::VaultEntryListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void VaultEntryListModel::setEntries(const QList<VaultEntry>& entries, Secrets secrets)
{
    beginResetModel();
    m_entries = entries;
    if (secrets == Secrets::close)
        m_revealed.clear();
    endResetModel();
}

void VaultEntryListModel::setRevealed(const QString& id, const std::optional<QString>& secret)
{
    const auto shown = m_revealed.constFind(id);
    const std::optional<QString> before = shown == m_revealed.constEnd() ? std::nullopt : std::optional(*shown);
    if (before == secret)
        return;
    if (secret)
        m_revealed.insert(id, *secret);
    else
        m_revealed.remove(id);
    // A malformed list may repeat an id: each of its rows shows the secret.
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].id != id)
            continue;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, { revealedRole });
    }
}

int VaultEntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant VaultEntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_entries.size())
        return {};
    const VaultEntry& entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return VaultWidgetModel::titleLine(entry);
    case idRole:
        return entry.id;
    case usernameRole:
        return entry.username.value_or(QString());
    case revealedRole: {
        const auto shown = m_revealed.constFind(entry.id);
        return shown == m_revealed.constEnd() ? QVariant() : QVariant(*shown);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> VaultEntryListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(usernameRole, "username");
    names.insert(revealedRole, "revealed");
    return names;
}

} // namespace zarvo
