#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace zarvo {

// What changed in the account store, told to whoever keeps state per account (the company policy). Signals
// are emitted on the thread that changed the store, after the change is on disk and the store's lock is
// released; connect with Qt::DirectConnection to act before that call returns.
class AccountChanges final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountChanges)

public:
    AccountChanges() = default;

signals:
    // Another account (or none) is the active one now; not emitted when the same one was selected again.
    void activeAccountChanged();
    // The account is gone from the list; its keys and profiles are deleted, files kept per device by other
    // subsystems are for them to remove. deviceIDs are the ids its records had (empty ones left out).
    void accountRemoved(const QString& email, const QString& company, const QStringList& deviceIDs);
};

} // namespace zarvo
