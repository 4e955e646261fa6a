#include "ZarvoClient/Core/OperationError.h"

#include "ZarvoHelperProtocol/Refusal.h"

#include <array>
#include <utility>

namespace zarvo {

QString OperationError::message(const QString& token)
{
    // A root service's word reads as it does everywhere else.
    if (const std::optional<QString> text = Refusals::text(token))
        return *text;
    // The client's own results.
    static const std::array<std::pair<const char*, const char*>, 6> texts { {
        { "not_found", "That item no longer exists." },
        { "not_installed", "That component is not installed on this computer." },
        { "trust_full", "The safe list is full. Remove an entry before adding another." },
        { "bad_request", "That action is not valid here." },
        { "address_not_found", "The agent's configuration has no manager address to update." },
        { "rules_unavailable", "The protection rules are not available right now." },
    } };
    for (const auto& [known, text] : texts) {
        if (token == QLatin1String(known))
            return QString::fromUtf8(text);
    }
    return token;
}

} // namespace zarvo
