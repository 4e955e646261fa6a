#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// The one-shot hashes, from Keccak.h's sponge (OpenSSL's interface costs a set-up per call and its
// permutation is no faster). Inputs are given as a list of pieces that are hashed as one concatenated
// message, so callers never assemble secrets in temporary buffers.
namespace zarvo::pqc {

using Bytes = std::span<const std::uint8_t>;
using Pieces = std::initializer_list<Bytes>;

void sha3_256(Pieces input, std::uint8_t out[32]);
void sha3_512(Pieces input, std::uint8_t out[64]);
void shake256(Pieces input, std::span<std::uint8_t> out);

// Whether the two are equal, in a time that does not depend on where they differ.
bool equalInConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

// Overwrites memory the compiler may not optimise away.
void wipe(void* data, std::size_t length);

// Fills the buffer from the operating system's random source; false when it cannot.
bool randomBytes(std::span<std::uint8_t> out);

} // namespace zarvo::pqc
