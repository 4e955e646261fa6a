#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

namespace zarvo {

// A list model over rows with a unique key, brought up to date by setRows(): rows that left are removed,
// new ones inserted where they stand, changed ones announced, so views move only what moved. A new order of
// the rows that stay resets the model. Header-only; the features' models derive from it and add data().
template <typename Row> class KeyedRowListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row>& rows() const { return m_rows; }
    const Row& rowAt(int row) const { return m_rows.at(row); }

    void setRows(const QList<Row>& next)
    {
        QSet<QString> nextKeys;
        for (const Row& row : next)
            nextKeys.insert(keyOf(row));
        for (qsizetype index = m_rows.size() - 1; index >= 0; --index) {
            if (nextKeys.contains(keyOf(m_rows.at(index))))
                continue;
            beginRemoveRows({}, int(index), int(index));
            m_rows.removeAt(index);
            endRemoveRows();
        }
        QSet<QString> keptKeys;
        for (const Row& row : m_rows)
            keptKeys.insert(keyOf(row));
        QList<QString> keptOrder;
        for (const Row& row : next) {
            if (keptKeys.contains(keyOf(row)))
                keptOrder.append(keyOf(row));
        }
        for (qsizetype index = 0; index < m_rows.size(); ++index) {
            if (keptOrder.at(index) != keyOf(m_rows.at(index))) {
                beginResetModel();
                m_rows = next;
                endResetModel();
                return;
            }
        }
        for (qsizetype index = 0; index < next.size(); ++index) {
            const int at = int(index);
            if (index < m_rows.size() && keyOf(m_rows.at(index)) == keyOf(next.at(index))) {
                if (!(m_rows.at(index) == next.at(index))) {
                    m_rows[index] = next.at(index);
                    emit dataChanged(this->index(at), this->index(at));
                }
                continue;
            }
            beginInsertRows({}, at, at);
            m_rows.insert(index, next.at(index));
            endInsertRows();
        }
    }

protected:
    virtual QString keyOf(const Row& row) const = 0;

private:
    QList<Row> m_rows;
};

} // namespace zarvo
