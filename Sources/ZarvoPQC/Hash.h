#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// The one-shot hashes: SHA3-256 and SHAKE256 from OpenSSL's libcrypto (its permutation is the faster
// on long inputs), SHA3-512 of short inputs from Keccak.h's sponge. Inputs are given as a list of
// pieces that are hashed as one concatenated message, so callers never assemble secrets in temporary
// buffers.
namespace zarvo::pqc {

using Bytes = std::span<const std::uint8_t>;
using Pieces = std::initializer_list<Bytes>;

// False when libcrypto cannot provide SHA3-256 and SHAKE256; nothing below may run then.
bool hashesAvailable();

void sha3_256(Pieces input, std::uint8_t out[32]);
void sha3_512(Pieces input, std::uint8_t out[64]);
void shake256(Pieces input, std::span<std::uint8_t> out);

// Overwrites memory the compiler may not optimise away.
void wipe(void* data, std::size_t length);

// Fills the buffer from the operating system's random source; false when it cannot.
bool randomBytes(std::span<std::uint8_t> out);

} // namespace zarvo::pqc
