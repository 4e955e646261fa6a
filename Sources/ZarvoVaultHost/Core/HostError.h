#pragma once

#include "ZarvoVaultFormat/VaultError.h"

#include <QString>

namespace zarvo {

// The host's one failure type; its description is the text of the failure reply, unchanged.
struct HostError
{
    enum class Code {
        invalidMessage, // a bad frame or request, an unknown type or widget, an entry not found
        unavailable, // the post-quantum library cannot be used
        crypto, // making keys, sealing or opening a secret failed
        system, // reading, writing or parsing failed; the text is the system's or the parser's
    };

    Code code = Code::invalidMessage;
    QString detail;

    static HostError fromVault(const VaultError& error);
    QString description() const { return detail; }
    bool operator==(const HostError&) const = default;
};

} // namespace zarvo
