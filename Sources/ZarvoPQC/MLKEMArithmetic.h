#pragma once

#include <array>
#include <cstdint>

// ML-KEM's arithmetic modulo q, shared by the portable and the AVX2 code. Products are reduced
// Montgomery's way with R = 2^16.
namespace zarvo::pqc::mlkem {

inline constexpr std::uint32_t q = 3329;

// Outside the NTT code coefficients are kept reduced to [0, q).
using Poly = std::array<std::uint16_t, 256>;

inline constexpr std::int16_t qInverse = -3327; // q^-1 mod 2^16
static_assert(static_cast<std::uint16_t>(q * static_cast<std::uint16_t>(qInverse)) == 1);
inline constexpr std::int16_t rSquared = static_cast<std::int16_t>((std::uint64_t { 1 } << 32) % q);

constexpr std::uint32_t powModQ(std::uint32_t base, std::uint32_t exponent)
{
    std::uint32_t result = 1;
    for (; exponent; exponent >>= 1, base = base * base % q)
        if (exponent & 1)
            result = result * base % q;
    return result;
}

constexpr std::uint32_t bitReverse7(std::uint32_t i)
{
    std::uint32_t r = 0;
    for (int bit = 0; bit < 7; ++bit)
        r |= ((i >> bit) & 1) << (6 - bit);
    return r;
}

// The value times R.
constexpr std::int16_t toMontgomery(std::uint32_t value)
{
    return static_cast<std::int16_t>((value << 16) % q);
}

struct KemTables
{
    std::array<std::int16_t, 128> zetasMontgomery {}; // 17^BitRev7(i) R
    std::array<std::int16_t, 128> gammasMontgomery {}; // 17^(2 BitRev7(i) + 1) R
};

constexpr KemTables makeKemTables()
{
    KemTables tables;
    for (std::uint32_t i = 0; i < 128; ++i) {
        tables.zetasMontgomery[i] = toMontgomery(powModQ(17, bitReverse7(i)));
        tables.gammasMontgomery[i] = toMontgomery(powModQ(17, 2 * bitReverse7(i) + 1));
    }
    return tables;
}

inline constexpr KemTables kemTables = makeKemTables();

// The inverse NTT's last factor, 128^-1 R, so that its own reduction leaves 128^-1.
inline constexpr std::int16_t inverseScale = toMontgomery(3303);
static_assert(3303 * 128 % q == 1);

// a R^-1 mod q in (-q, q), for |a| < q 2^15.
inline std::int16_t montgomeryReduce(std::int32_t a)
{
    const auto t = static_cast<std::int16_t>(a * qInverse);
    return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * static_cast<std::int32_t>(q)) >> 16);
}

} // namespace zarvo::pqc::mlkem
