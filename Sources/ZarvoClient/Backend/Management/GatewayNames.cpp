/*
 * Turns the server's gateway list into account data, taking a list whole or not at all: one unfit
 * element or name rejects the rest with it.
 */
#include "ZarvoClient/Backend/Management/GatewayNames.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/PathComponent.h"

#include <QJsonArray>

namespace zarvo::GatewayNames {

std::optional<QStringList> fromJson(const QJsonValue& value)
{
    // An empty array is a valid answer and gives an empty list, not nullopt.
    if (!value.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        names.append(item.toString());
    }
    return names;
}

void store(const QStringList& names, const QString& email, const QString& company)
{
    // The names are checked before anything is stored, so a bad last name leaves the account
    // untouched.
    for (const QString& name : names) {
        if (!PathComponent::isSafe(name)) {
            Log::error(
                QStringLiteral("Refused the server's gateway list: it holds a name that is not a single safe name"));
            return;
        }
    }
    // The account may have gone meanwhile; nothing to keep the list for then.
    (void)Accounts::setGateways(names, email, company);
}

} // namespace zarvo::GatewayNames
