#include "ZarvoClient/Crypto/Vault/ClientVault.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

namespace zarvo {

VaultStore& clientVault()
{
    // The store keeps no state of its own; the data root is fixed for the life of the process.
    static LibOQSVaultKem kem(LibOQS::shared());
    static VaultStore store(AppPaths::root(), kem, NormalizeMode::app);
    return store;
}

} // namespace zarvo
