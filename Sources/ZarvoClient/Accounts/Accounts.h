#pragma once

#include "ZarvoClient/Accounts/AccountChanges.h"
#include "ZarvoClient/Core/AccountRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <mutex>
#include <optional>

namespace zarvo {

// Why the account store refused a change; description() is the text a user may see.
struct AccountsError
{
    enum class Code {
        unsafeCompanyName,
        unsafeEmail,
        unsafeDeviceID,
        noSuchAccount,
        unreadableStore,
        unwritableStore,
    };

    Code code;

    QString description() const;
    bool operator==(const AccountsError&) const = default;
};

// The enrolled accounts: one JSON line each in the account file, read afresh and rewritten whole by every
// operation under one process-wide lock. Callable from any thread.
namespace Accounts {

// The one trimming of the texts an account is saved with (spaces, tabs and other space separators at both
// ends; line breaks stay). Enrolment passes the e-mail address through it before it names the key folder,
// so the key folder and the record always agree.
QString normalized(const QString& text);

std::optional<AccountRecord> find(const QString& email, const QString& company);
// The first record flagged active, else the first record; none only when there are no accounts.
std::optional<AccountRecord> active();

// Where the store tells what changed; lives as long as the process.
AccountChanges& changes();

// Adds the account, or updates every record of the same e-mail address and company in place, and makes it
// the only active one (telling activeAccountChanged when it was not the active one before). Texts are normalized first.
// The company name, the e-mail address and a non-empty device id must each be a single safe path component, since they
// name folders and files. Answers the record as stored.
std::expected<AccountRecord, AccountsError> save(const QString& email, const QString& companyName,
    const QString& deviceID, const QString& wsURL, const std::optional<QStringList>& gateways);

// Selects the account; an empty deviceID matches any. Tells activeAccountChanged when the active
// account changed. Fails when nothing matched or the change could not be saved.
std::expected<void, AccountsError> setActive(const QString& email, const QString& company, const QString& deviceID);

// Deletes the account with its keys, its profiles and its two-factor images and tells accountRemoved. Fails when
// nothing matched or the shortened list could not be saved; the account and its files then stay.
std::expected<void, AccountsError> remove(const QString& email, const QString& company);

// Change the first matching record; fail when none matches or the change could not be saved.
std::expected<void, AccountsError> setGateways(
    const QStringList& gateways, const QString& email, const QString& company);
std::expected<void, AccountsError> setRevoked(bool revoked, const QString& email, const QString& company);

// The account's profile and two-factor image files. Empty when the record's names are not safe path
// components (a hand-edited file). Nothing is created.
QString ovpnURL(const AccountRecord& record);
QString totpQRURL(const AccountRecord& record);

// The store's lock, for callers that read the whole list: take it, call readLocked(), release it.
std::mutex& lock();
// Missing or unreadable file: empty list. Lines that do not decode are skipped.
QList<AccountRecord> readLocked();
// False when the file could not be replaced.
bool writeLocked(const QList<AccountRecord>& records);

} // namespace Accounts
} // namespace zarvo
