#include "ZarvoPQC/Hash.h"

#include "ZarvoPQC/Keccak.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>

namespace zarvo::pqc {

namespace {

bool fillFromKernel(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

void squeeze(keccak::Xof& sponge, std::size_t rate, std::uint8_t* out, std::size_t length)
{
    std::uint8_t block[keccak::shake128Rate];
    for (std::size_t done = 0; done < length; done += rate) {
        sponge.squeezeBlocks(block, 1);
        std::memcpy(out + done, block, std::min(rate, length - done));
    }
    wipe(block, sizeof block);
}

} // namespace

void sha3_256(Pieces input, std::uint8_t out[32])
{
    keccak::Xof sponge(keccak::sha3_256Rate, input, keccak::Domain::sha3);
    squeeze(sponge, keccak::sha3_256Rate, out, 32);
}

void sha3_512(Pieces input, std::uint8_t out[64])
{
    keccak::Xof sponge(keccak::sha3_512Rate, input, keccak::Domain::sha3);
    squeeze(sponge, keccak::sha3_512Rate, out, 64);
}

void shake256(Pieces input, std::span<std::uint8_t> out)
{
    keccak::Xof sponge(keccak::shake256Rate, input);
    squeeze(sponge, keccak::shake256Rate, out.data(), out.size());
}

bool equalInConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    std::uint64_t difference = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        difference |= x ^ y;
    }
    for (; i < length; ++i)
        difference |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    return difference == 0;
}

void wipe(void* data, std::size_t length)
{
    // The C library's memset, kept from being optimised away: faster than OPENSSL_cleanse on the
    // kilobytes of samplers' state wiped per operation.
    explicit_bzero(data, length);
}

bool randomBytes(std::span<std::uint8_t> out)
{
    // Drawn when asked, never ahead: bytes kept for later would be key seeds and messages waiting in
    // memory for whoever reads it.
    return fillFromKernel(out);
}

} // namespace zarvo::pqc
