#pragma once

#include "ZarvoClient/UI/Features/KeyedRowListModel.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

namespace zarvo {

// A keyed list of records (`Traits::key`) with a busy mark and a failure text per key, which the rows show.
template <typename Traits> class KeyedListModel : public KeyedRowListModel<typename Traits::Record>
{
    using Base = KeyedRowListModel<typename Traits::Record>;

public:
    using Record = typename Traits::Record;
    enum Role { keyRole = Qt::UserRole + 1, busyRole, failureRole };

    using Base::Base;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!this->checkIndex(index,
                QAbstractItemModel::CheckIndexOption::IndexIsValid
                    | QAbstractItemModel::CheckIndexOption::ParentIsInvalid))
            return {};
        const Record& record = this->rowAt(index.row());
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
        QHash<int, QByteArray> names = Base::roleNames();
        names.insert(keyRole, "key");
        names.insert(busyRole, "busy");
        names.insert(failureRole, "failure");
        return names;
    }

    void setBusy(const QString& key, bool busy)
    {
        if (busy ? !m_busy.contains(key) : m_busy.contains(key)) {
            busy ? void(m_busy.insert(key)) : void(m_busy.remove(key));
            this->keyChanged(key);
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
        this->keyChanged(key);
    }

    void clearFailures()
    {
        const QList<QString> keys = m_failures.keys();
        m_failures.clear();
        for (const QString& key : keys)
            this->keyChanged(key);
    }

    bool isBusy(const QString& key) const { return m_busy.contains(key); }
    QString failure(const QString& key) const { return m_failures.value(key); }

protected:
    QString keyOf(const Record& record) const override { return Traits::key(record); }

private:
    QSet<QString> m_busy;
    QMap<QString, QString> m_failures;
};

} // namespace zarvo
