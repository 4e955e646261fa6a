#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// What the socket replays of the assistant's stored policy ("ossia_policy.json" in the account's key folder)
// when it connects. The assistant owns the file and writes it.
struct StoredAssistantPolicy
{
    bool enabled = false;
    std::optional<QString> token;
    std::optional<QString> server;

    // None when there is no file; a file that cannot be read or does not decode as a policy record gives the
    // disabled policy.
    static std::optional<StoredAssistantPolicy> read(const QString& path);
};

} // namespace zarvo
