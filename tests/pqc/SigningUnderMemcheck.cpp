// Signs with the secret parts of an ML-DSA key and the signing randomness marked undefined for
// valgrind's memcheck, so that every branch and every address that depends on them is reported.
// The public parts (rho, tr) and each finished signature are marked defined again.
// scripts/check-signing-branches runs it; outside valgrind it only signs and verifies.

#include "ZarvoPQC/MLDSA.h"

#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace mldsa = zarvo::pqc::mldsa;

int main(int argc, char** argv)
{
    // rho (32 bytes) and tr (64) are public; K and the packed s1, s2, t0 around tr are the secrets.
    constexpr std::size_t keyOffset = 32;
    constexpr std::size_t keyBytes = 32;
    constexpr std::size_t vectorsOffset = 128;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 8;
    std::vector<std::uint8_t> publicKey(mldsa::publicKeyBytes);
    std::vector<std::uint8_t> secretKey(mldsa::secretKeyBytes);
    std::vector<std::uint8_t> signature(mldsa::signatureBytes);
    std::uint8_t seed[mldsa::seedBytes];
    for (std::size_t i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<std::uint8_t>(i * 37 + 11);
    mldsa::keypairFromSeed(seed, publicKey.data(), secretKey.data());
    for (int round = 0; round < rounds; ++round) {
        // Other randomness each round, so that rounds reject different numbers of iterations.
        std::uint8_t randomness[mldsa::randomnessBytes];
        for (std::size_t i = 0; i < sizeof randomness; ++i)
            randomness[i] = static_cast<std::uint8_t>(round * 31 + i);
        const std::uint8_t message[] = { 'z', 'a', 'r', 'v', 'o', static_cast<std::uint8_t>(round) };
        VALGRIND_MAKE_MEM_UNDEFINED(secretKey.data() + keyOffset, keyBytes);
        VALGRIND_MAKE_MEM_UNDEFINED(secretKey.data() + vectorsOffset, secretKey.size() - vectorsOffset);
        VALGRIND_MAKE_MEM_UNDEFINED(randomness, sizeof randomness);
        const bool signed_ = mldsa::signWithRandomness(
            signature.data(), message, sizeof message, nullptr, 0, secretKey.data(), randomness);
        VALGRIND_MAKE_MEM_DEFINED(signature.data(), signature.size());
        VALGRIND_MAKE_MEM_DEFINED(secretKey.data(), secretKey.size());
        if (!signed_
            || !mldsa::verify(
                message, sizeof message, nullptr, 0, signature.data(), signature.size(), publicKey.data())) {
            std::fprintf(stderr, "round %d: the signature does not verify\n", round);
            return 1;
        }
    }
    return 0;
}
