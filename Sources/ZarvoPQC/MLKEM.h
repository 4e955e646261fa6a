#pragma once

#include <cstddef>
#include <cstdint>

// ML-KEM-768 (FIPS 203). Keys and ciphertexts are the standard's byte strings.
namespace zarvo::pqc::mlkem {

inline constexpr std::size_t publicKeyBytes = 1184;
inline constexpr std::size_t secretKeyBytes = 2400;
inline constexpr std::size_t ciphertextBytes = 1088;
inline constexpr std::size_t sharedSecretBytes = 32;
inline constexpr std::size_t seedBytes = 64; // d || z
inline constexpr std::size_t messageBytes = 32; // the encapsulation's random message

// Fresh randomness from the operating system; false when none can be had.
bool keypair(std::uint8_t* publicKey, std::uint8_t* secretKey);
// False when the public key does not pass the modulus check or no randomness can be had.
bool encapsulate(const std::uint8_t* publicKey, std::uint8_t* ciphertext, std::uint8_t* sharedSecret);
// False when the secret key's embedded hash of its public key does not match. A ciphertext that does
// not belong to the key is no failure: implicit rejection answers an unrelated secret.
bool decapsulate(const std::uint8_t* secretKey, const std::uint8_t* ciphertext, std::uint8_t* sharedSecret);

// The deterministic forms behind the above, for known-answer tests.
void keypairFromSeed(const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey);
bool encapsulateWithMessage(
    const std::uint8_t* publicKey, const std::uint8_t* message, std::uint8_t* ciphertext, std::uint8_t* sharedSecret);

} // namespace zarvo::pqc::mlkem
