#pragma once

#include <array>
#include <cstdint>

// ML-DSA's arithmetic modulo q, shared by the portable and the AVX2 code. Products are reduced
// Montgomery's way with R = 2^32: a * b * R^-1 costs two multiplications and no division.
namespace zarvo::pqc::mldsa {

inline constexpr std::int32_t q = 8380417;

// Outside the NTT code coefficients are kept reduced to [0, q).
using Poly = std::array<std::int32_t, 256>;

constexpr std::int64_t powModQ(std::int64_t base, std::int64_t exponent)
{
    std::int64_t result = 1;
    for (; exponent; exponent >>= 1, base = base * base % q)
        if (exponent & 1)
            result = result * base % q;
    return result;
}

// q^-1 mod 2^32, by Newton's iteration (each step doubles the correct low bits).
constexpr std::uint32_t inverseMod2To32(std::uint32_t a)
{
    std::uint32_t x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

inline constexpr std::int32_t qInverse = static_cast<std::int32_t>(inverseMod2To32(static_cast<std::uint32_t>(q)));
inline constexpr std::int64_t montgomeryR = (std::int64_t { 1 } << 32) % q;
static_assert(static_cast<std::uint32_t>(q) * static_cast<std::uint32_t>(qInverse) == 1);

// The value times R, the form in which constant factors are kept.
constexpr std::int32_t toMontgomery(std::int64_t value)
{
    return static_cast<std::int32_t>(value % q * montgomeryR % q);
}

// a * R^-1 mod q in (-q, q), for |a| < q * 2^31.
inline std::int32_t montgomeryReduce(std::int64_t a)
{
    const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(qInverse));
    return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * q) >> 32);
}

constexpr std::uint32_t bitReverse8(std::uint32_t i)
{
    std::uint32_t r = 0;
    for (int bit = 0; bit < 8; ++bit)
        r |= ((i >> bit) & 1) << (7 - bit);
    return r;
}

// zetas[m] = 1753^BitRev8(m), the NTT's twiddle factors in the order the layers use them.
constexpr std::int32_t zeta(std::uint32_t m)
{
    return static_cast<std::int32_t>(powModQ(1753, bitReverse8(m)));
}

struct DsaTables
{
    std::array<std::int32_t, 256> zetasMontgomery {}; // zeta(m) R
    std::array<std::int32_t, 256> minusZetasMontgomery {}; // -zeta(m) R, for the inverse
};

constexpr DsaTables makeDsaTables()
{
    DsaTables t;
    for (std::uint32_t m = 0; m < 256; ++m) {
        t.zetasMontgomery[m] = toMontgomery(zeta(m));
        t.minusZetasMontgomery[m] = toMontgomery(q - zeta(m));
    }
    return t;
}

inline constexpr DsaTables dsaTables = makeDsaTables();

// The inverse NTT's last factor: 256^-1, times R^2 to cancel the R^-1 of the multiplication in the
// NTT domain and the one of its own reduction.
inline constexpr std::int32_t inverseScale
    = static_cast<std::int32_t>(powModQ(256, q - 2) * montgomeryR % q * montgomeryR % q);

} // namespace zarvo::pqc::mldsa
