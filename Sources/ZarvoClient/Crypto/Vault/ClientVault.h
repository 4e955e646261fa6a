#pragma once

#include "ZarvoVaultFormat/VaultStore.h"

namespace zarvo {

// The shared vault store on the client's data root, over LibOQS::shared(), normalising the client's way.
VaultStore& clientVault();

} // namespace zarvo
