#pragma once

#include <cstddef>
#include <cstdint>

// ML-KEM (FIPS 203) in its three parameter sets. Keys and ciphertexts are the standard's byte strings.
namespace zarvo::pqc::mlkem {

enum class ParameterSet { mlKem512, mlKem768, mlKem1024 };

struct Sizes
{
    std::size_t publicKey;
    std::size_t secretKey;
    std::size_t ciphertext;
};

Sizes sizesOf(ParameterSet set);

inline constexpr std::size_t sharedSecretBytes = 32;
inline constexpr std::size_t seedBytes = 64; // d || z
inline constexpr std::size_t messageBytes = 32; // the encapsulation's random message

// Fresh randomness from the operating system; false when none can be had.
bool keypair(ParameterSet set, std::uint8_t* publicKey, std::uint8_t* secretKey);
// False when the public key does not pass the modulus check or no randomness can be had.
bool encapsulate(ParameterSet set, const std::uint8_t* publicKey, std::uint8_t* ciphertext, std::uint8_t* sharedSecret);
// False when the secret key's embedded hash of its public key does not match. A ciphertext that does
// not belong to the key is no failure: implicit rejection answers an unrelated secret.
bool decapsulate(
    ParameterSet set, const std::uint8_t* secretKey, const std::uint8_t* ciphertext, std::uint8_t* sharedSecret);

// The deterministic forms behind the above, for known-answer tests.
void keypairFromSeed(ParameterSet set, const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey);
bool encapsulateWithMessage(ParameterSet set, const std::uint8_t* publicKey, const std::uint8_t* message,
    std::uint8_t* ciphertext, std::uint8_t* sharedSecret);

} // namespace zarvo::pqc::mlkem
