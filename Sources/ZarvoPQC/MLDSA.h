#pragma once

#include <cstddef>
#include <cstdint>

// ML-DSA-65 (FIPS 204), the pure form: the message is signed as given, with a context string.
namespace zarvo::pqc::mldsa {

inline constexpr std::size_t publicKeyBytes = 1952;
inline constexpr std::size_t secretKeyBytes = 4032;
inline constexpr std::size_t signatureBytes = 3309;
inline constexpr std::size_t seedBytes = 32;
inline constexpr std::size_t randomnessBytes = 32;
inline constexpr std::size_t maxContextBytes = 255;

// Fresh randomness from the operating system; false when none can be had.
bool keypair(std::uint8_t* publicKey, std::uint8_t* secretKey);
// Hedged signing: fresh randomness for every signature. False for a context longer than 255 bytes
// or when no randomness can be had. The signature is always signatureBytes long.
bool sign(std::uint8_t* signature, const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* context,
    std::size_t contextLength, const std::uint8_t* secretKey);
bool verify(const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* context,
    std::size_t contextLength, const std::uint8_t* signature, std::size_t signatureLength,
    const std::uint8_t* publicKey);

// The deterministic forms behind the above, for known-answer tests. Signing with 32 zero bytes of
// randomness is the standard's deterministic variant.
void keypairFromSeed(const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey);
bool signWithRandomness(std::uint8_t* signature, const std::uint8_t* message, std::size_t messageLength,
    const std::uint8_t* context, std::size_t contextLength, const std::uint8_t* secretKey,
    const std::uint8_t* randomness);

} // namespace zarvo::pqc::mldsa
