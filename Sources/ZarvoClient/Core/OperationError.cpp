#include "ZarvoClient/Core/OperationError.h"

#include <array>
#include <utility>

namespace zarvo {

QString OperationError::message(const QString& token)
{
    static const std::array<std::pair<const char*, const char*>, 10> texts { {
        { "not_found", "That item no longer exists." },
        { "not_installed", "That component is not installed on this Mac." },
        { "unreadable", "The file could not be read." },
        { "trust_full", "The safe list is full. Remove an entry before adding another." },
        { "bad_request", "That action is not valid here." },
        { "config_unreadable", "The agent's configuration file could not be read." },
        { "address_not_found", "The agent's configuration has no manager address to update." },
        { "path_outside_sandbox", "That path is outside Zarvo Client's own directory and was refused." },
        { "already_running", "That is already running." },
        { "rules_unavailable", "The protection rules are not available right now." },
    } };
    for (const auto& [known, text] : texts) {
        if (token == QLatin1String(known))
            return QString::fromUtf8(text);
    }
    return token;
}

} // namespace zarvo
