#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/Core/ConnectionState.h"

#include <QString>

#include <optional>

namespace zarvo::AccountGateRules {

// Accounts are the same when company and e-mail are; the device id plays no part.
bool isActive(const AccountRecord& account, const std::optional<AccountRecord>& activeAccount);
// The avatar's letter: the e-mail's first character upper-cased, nothing for an empty e-mail.
QString avatarLetter(const QString& email);
// The status line while an account switch or removal runs.
QString switchingText(ConnectionState state);
// The list shows unless there are no accounts or the user asked for the form.
bool showsList(bool isRegistering, bool hasAccounts);
bool showsEnter(bool hasActiveAccount, bool isRegistering);

} // namespace zarvo::AccountGateRules
