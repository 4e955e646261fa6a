#include "ZarvoClient/UI/Features/Accounts/AccountGateRules.h"

#include "ZarvoClient/UI/Features/Accounts/AccountListModel.h"

namespace zarvo::AccountGateRules {

bool isActive(const AccountRecord& account, const std::optional<AccountRecord>& activeAccount)
{
    return AccountListModel::isActive(account, activeAccount);
}

QString avatarLetter(const QString& email)
{
    if (email.isEmpty())
        return {};
    // A character outside the basic plane takes two code units.
    return email.left(email.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

QString switchingText(ConnectionState state)
{
    return state == ConnectionState::disconnected ? QStringLiteral("Switching account…")
                                                  : QStringLiteral("Disconnecting the VPN first…");
}

bool showsList(bool isRegistering, bool hasAccounts)
{
    return !isRegistering && hasAccounts;
}

bool showsEnter(bool hasActiveAccount, bool isRegistering)
{
    return hasActiveAccount && !isRegistering;
}

} // namespace zarvo::AccountGateRules
