#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultKem.h"

namespace zarvo {

QString VaultError::description() const
{
    switch (code) {
    case Code::kem:
    case Code::keyFiles:
    case Code::fileSystem:
        return detail;
    case Code::malformedPayload:
        return QStringLiteral("Encrypted payload is incomplete.");
    case Code::authentication:
        return QStringLiteral("The secret could not be opened: authentication failed.");
    case Code::notUtf8:
        return QStringLiteral("Decrypted payload was not valid UTF-8.");
    case Code::emptySecret:
        return QStringLiteral("An empty secret cannot be saved.");
    case Code::unreadableList:
        return QStringLiteral("The saved entries file %1 cannot be read, so it was left as it is.").arg(detail);
    }
    return detail;
}

QString VaultKemError::description() const
{
    switch (code) {
    case Code::unavailable:
        return detail;
    case Code::keypairFailed:
        return QStringLiteral("Unable to generate the password-vault keypair.");
    case Code::encapsulateFailed:
        return QStringLiteral("Unable to encrypt the password-vault secret.");
    case Code::decapsulateFailed:
        return QStringLiteral("Unable to decrypt the password-vault secret.");
    }
    return detail;
}

} // namespace zarvo
