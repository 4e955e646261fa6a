#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace zarvo {

// Row keys for a list whose own keys may repeat (a malformed list): the first keeps its key, each later one gets
// its number after a line break no key holds, so every row stays listed.
template <typename Item, typename KeyOf> QList<QString> numberedKeys(const QList<Item>& items, KeyOf keyOf)
{
    QHash<QString, int> seen;
    QList<QString> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        const QString key = keyOf(item);
        const int earlier = seen[key]++;
        keys << (earlier == 0 ? key : key + QLatin1Char('\n') + QString::number(earlier));
    }
    return keys;
}

// A list model over rows each known by a key, brought up to date by setRows(): rows that left are removed, new
// ones inserted where they stand, a row that moved goes out and comes in at its new place, changed ones are
// announced; a key listed twice keeps its first row. Views so move only what moved and keep what the person is
// doing in the rows that stayed. Header-only; the features' models derive from it and add data().
template <typename Row> class KeyedRowListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row>& rows() const { return m_rows; }
    const Row& rowAt(int row) const { return m_rows.at(row); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    int rowOf(const QString& key) const
    {
        for (int row = 0; row < m_rows.size(); ++row) {
            if (keyOf(m_rows.at(row)) == key)
                return row;
        }
        return -1;
    }

    void setRows(const QList<Row>& listed)
    {
        QList<Row> next;
        QSet<QString> wanted;
        for (const Row& row : listed) {
            if (!wanted.contains(keyOf(row))) {
                wanted.insert(keyOf(row));
                next << row;
            }
        }
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (!wanted.contains(keyOf(m_rows.at(row))))
                removeOne(row);
        }
        QSet<QString> present;
        for (const Row& row : std::as_const(m_rows))
            present.insert(keyOf(row));
        for (int row = 0; row < next.size(); ++row) {
            const QString key = keyOf(next.at(row));
            if (row < m_rows.size() && keyOf(m_rows.at(row)) == key) {
                if (!(m_rows.at(row) == next.at(row))) {
                    m_rows[row] = next.at(row);
                    emit dataChanged(index(row), index(row));
                }
                continue;
            }
            if (present.contains(key)) {
                removeOne(rowOf(key));
                beginInsertRows({}, row, row);
                m_rows.insert(row, next.at(row));
                endInsertRows();
                continue;
            }
            // Rows new to the list that follow each other come in one insertion, so a view makes each once.
            int end = row + 1;
            while (end < next.size() && !present.contains(keyOf(next.at(end))))
                ++end;
            beginInsertRows({}, row, end - 1);
            for (int added = row; added < end; ++added)
                m_rows.insert(added, next.at(added));
            endInsertRows();
            row = end - 1;
        }
    }

protected:
    virtual QString keyOf(const Row& row) const = 0;

    // The row of that key shows something new (a mark kept beside the rows, say).
    void keyChanged(const QString& key)
    {
        if (const int row = rowOf(key); row >= 0)
            emit dataChanged(index(row), index(row));
    }

private:
    void removeOne(int row)
    {
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    QList<Row> m_rows;
};

} // namespace zarvo
