#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

namespace zarvo {

// A list of records each known by a key (`Traits::key`), with a busy mark and a failure text per key.
// `replace` changes only the rows that differ, so a view keeps what the person is doing in unchanged rows.
template <typename Traits> class KeyedListModel : public QAbstractListModel
{
public:
    using Record = typename Traits::Record;
    enum Role { keyRole = Qt::UserRole + 1, busyRole, failureRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Record& record = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return Traits::text(record);
        case keyRole:
            return Traits::key(record);
        case busyRole:
            return m_busy.contains(Traits::key(record));
        case failureRole:
            return m_failures.value(Traits::key(record));
        default:
            return {};
        }
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names = QAbstractListModel::roleNames();
        names.insert(keyRole, "key");
        names.insert(busyRole, "busy");
        names.insert(failureRole, "failure");
        return names;
    }

    const Record& at(int row) const { return m_rows.at(row); }
    const QList<Record>& records() const { return m_rows; }
    bool isEmpty() const { return m_rows.isEmpty(); }

    int rowOf(const QString& key) const
    {
        for (int row = 0; row < m_rows.size(); ++row) {
            if (Traits::key(m_rows.at(row)) == key)
                return row;
        }
        return -1;
    }

    // A key listed twice keeps its first record.
    void replace(const QList<Record>& listed)
    {
        QList<Record> records;
        QSet<QString> wanted;
        for (const Record& record : listed) {
            if (!wanted.contains(Traits::key(record))) {
                wanted.insert(Traits::key(record));
                records << record;
            }
        }
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (!wanted.contains(Traits::key(m_rows.at(row))))
                removeRow(row);
        }
        for (int row = 0; row < records.size(); ++row) {
            const Record& record = records.at(row);
            const QString key = Traits::key(record);
            if (row < m_rows.size() && Traits::key(m_rows.at(row)) == key) {
                if (!(m_rows.at(row) == record)) {
                    m_rows[row] = record;
                    emit dataChanged(index(row), index(row));
                }
                continue;
            }
            // A row further down moves up: out, then in at its new place.
            if (const int old = rowOf(key); old >= 0)
                removeRow(old);
            beginInsertRows({}, row, row);
            m_rows.insert(row, record);
            endInsertRows();
        }
    }

    void setBusy(const QString& key, bool busy)
    {
        if (busy ? !m_busy.contains(key) : m_busy.contains(key)) {
            busy ? void(m_busy.insert(key)) : void(m_busy.remove(key));
            changed(key);
        }
    }

    // An empty text clears the failure.
    void setFailure(const QString& key, const QString& failure)
    {
        if (m_failures.value(key) == failure)
            return;
        if (failure.isEmpty())
            m_failures.remove(key);
        else
            m_failures.insert(key, failure);
        changed(key);
    }

    void clearFailures()
    {
        const QList<QString> keys = m_failures.keys();
        m_failures.clear();
        for (const QString& key : keys)
            changed(key);
    }

    bool isBusy(const QString& key) const { return m_busy.contains(key); }
    QString failure(const QString& key) const { return m_failures.value(key); }

private:
    void removeRow(int row)
    {
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    void changed(const QString& key)
    {
        if (const int row = rowOf(key); row >= 0)
            emit dataChanged(index(row), index(row));
    }

    QList<Record> m_rows;
    QSet<QString> m_busy;
    QMap<QString, QString> m_failures;
};

} // namespace zarvo
