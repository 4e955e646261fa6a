#pragma once

#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultKem.h"

#include <QString>

#include <expected>

// The vault's one ML-KEM-768 key pair, "kyber768_public.bin" and "kyber768_private.bin" in the key folder.
// Keys are never replaced: a pair is made only when both files are absent, and a lost public file is rebuilt
// from the secret key, which holds it (FIPS 203). Anything else is reported and left for a person to look at,
// since a new pair would make every sealed secret unreadable.
namespace zarvo::VaultKeyPair {

inline constexpr char publicKeyFile[] = "kyber768_public.bin";
inline constexpr char secretKeyFile[] = "kyber768_private.bin";

// The pair of the key folder (which exists), making or repairing it under the vault lock where it must.
std::expected<VaultKem::KeyPair, VaultError> ensure(const QString& keyDirectory, VaultKem& kem);

} // namespace zarvo::VaultKeyPair
