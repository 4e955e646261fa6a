/*
 * Sorts vault failures into the host's two matching codes: file and list-reading failures become
 * system, the others crypto.
 */
#include "ZarvoVaultHost/Core/HostError.h"

namespace zarvo {

HostError HostError::fromVault(const VaultError& error)
{
    // There is no default case, so a compiler can warn when VaultError gains a code.
    switch (error.code) {
    case VaultError::Code::fileSystem:
    case VaultError::Code::unreadableList:
        return { Code::system, error.description() };
    case VaultError::Code::kem:
    case VaultError::Code::keyFiles:
    case VaultError::Code::malformedPayload:
    case VaultError::Code::authentication:
    case VaultError::Code::notUtf8:
    case VaultError::Code::emptySecret:
        break;
    }
    return { Code::crypto, error.description() };
}

} // namespace zarvo
