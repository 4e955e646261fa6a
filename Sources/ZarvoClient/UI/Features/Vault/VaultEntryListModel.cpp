#include "ZarvoClient/UI/Features/Vault/VaultEntryListModel.h"

#include "ZarvoClient/UI/Features/Vault/VaultWidgetModel.h"

namespace zarvo {

VaultEntryListModel::VaultEntryListModel(QObject* parent)
    : KeyedRowListModel(parent)
{
}

QList<VaultEntry> VaultEntryListModel::entries() const
{
    QList<VaultEntry> listed;
    listed.reserve(rowCount());
    for (const VaultEntryRow& row : rows())
        listed.append(row.entry);
    return listed;
}

void VaultEntryListModel::setEntries(const QList<VaultEntry>& entries, Secrets secrets)
{
    const QList<QString> keys = numberedKeys(entries, [](const VaultEntry& entry) { return entry.id; });
    QList<VaultEntryRow> listed;
    listed.reserve(entries.size());
    for (qsizetype row = 0; row < entries.size(); ++row)
        listed.append({ keys[row], entries[row] });
    setRows(listed);
    if (secrets == Secrets::close) {
        for (const QString& id : std::exchange(m_revealed, {}).keys())
            revealedChanged(id);
    }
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
    revealedChanged(id);
}

void VaultEntryListModel::revealedChanged(const QString& id)
{
    // A malformed list may repeat an id: each of its rows shows the secret.
    for (int row = 0; row < rowCount(); ++row) {
        if (rowAt(row).entry.id != id)
            continue;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, { revealedRole });
    }
}

QVariant VaultEntryListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const VaultEntry& entry = rowAt(index.row()).entry;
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
    QHash<int, QByteArray> names = KeyedRowListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(usernameRole, "username");
    names.insert(revealedRole, "revealed");
    return names;
}

} // namespace zarvo
