#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/MLDSAArithmetic.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>

namespace zarvo::pqc::mldsa {

namespace {

// The last three layers work within eight consecutive coefficients. Each group of 64 coefficients
// (eight registers) is transposed so that those layers pair whole registers too; their twiddle
// factors then differ per lane. For group g, lane v (coefficient 64 g + 8 v + position):
// slot 0 serves distance 4, slots 1-2 distance 2 (positions below and above 4), slots 3-6 distance 1.
struct DsaLaneTables
{
    alignas(32) std::int32_t forward[4][7][8] {};
    alignas(32) std::int32_t inverse[4][7][8] {};
    // The same times q^-1 mod 2^32, the second factor of the Montgomery multiplication.
    alignas(32) std::int32_t forwardQ[4][7][8] {};
    alignas(32) std::int32_t inverseQ[4][7][8] {};
};

constexpr std::int32_t timesQInverseOf(std::int32_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * static_cast<std::uint32_t>(qInverse));
}

constexpr int laneSlot(int distance, int position)
{
    return distance == 4 ? 0 : distance == 2 ? 1 + position / 4 : 3 + position / 2;
}

constexpr DsaLaneTables makeDsaLaneTables()
{
    DsaLaneTables t;
    for (int g = 0; g < 4; ++g)
        for (int distance : { 4, 2, 1 })
            for (int position = 0; position < 8; ++position) {
                if (position & distance)
                    continue;
                for (int v = 0; v < 8; ++v) {
                    const int block = (64 * g + 8 * v + position) / (2 * distance);
                    t.forward[g][laneSlot(distance, position)][v] = dsaTables.zetasMontgomery[128 / distance + block];
                    t.inverse[g][laneSlot(distance, position)][v]
                        = dsaTables.minusZetasMontgomery[256 / distance - 1 - block];
                    t.forwardQ[g][laneSlot(distance, position)][v]
                        = timesQInverseOf(t.forward[g][laneSlot(distance, position)][v]);
                    t.inverseQ[g][laneSlot(distance, position)][v]
                        = timesQInverseOf(t.inverse[g][laneSlot(distance, position)][v]);
                }
            }
    return t;
}

constexpr DsaLaneTables dsaLaneTables = makeDsaLaneTables();

// For each mask of accepted 32-bit lanes among eight: the lane order that moves them to the front,
// and how many there are.
struct DsaCompressTables
{
    alignas(32) std::int32_t orders[256][8] {};
    std::uint8_t counts[256] {};
};

constexpr DsaCompressTables makeDsaCompressTables()
{
    DsaCompressTables t;
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (mask & (1 << lane))
                t.orders[mask][n++] = lane;
        t.counts[mask] = static_cast<std::uint8_t>(n);
    }
    return t;
}

constexpr DsaCompressTables dsaCompressTables = makeDsaCompressTables();

} // namespace

} // namespace zarvo::pqc::mldsa

#include "ZarvoPQC/Avx2Begin.h"

namespace zarvo::pqc::mldsa {

namespace {

inline __m256i dsaQ()
{
    return _mm256_set1_epi32(q);
}

// a * b * R^-1 in (-q, q) lane by lane, with bTimesQInverse = b q^-1 mod 2^32. The even and the odd
// lanes are multiplied apart (the 32x32->64-bit multiplication takes even lanes only).
inline __m256i montgomeryMultiply(__m256i a, __m256i b, __m256i bTimesQInverse)
{
    const __m256i modulus = dsaQ();
    const __m256i aOdd = _mm256_srli_epi64(a, 32);
    const __m256i productEven = _mm256_mul_epi32(a, b);
    const __m256i productOdd = _mm256_mul_epi32(aOdd, _mm256_srli_epi64(b, 32));
    const __m256i mEven = _mm256_mul_epi32(a, bTimesQInverse);
    const __m256i mOdd = _mm256_mul_epi32(aOdd, _mm256_srli_epi64(bTimesQInverse, 32));
    const __m256i even = _mm256_sub_epi64(productEven, _mm256_mul_epi32(mEven, modulus));
    const __m256i odd = _mm256_sub_epi64(productOdd, _mm256_mul_epi32(mOdd, modulus));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

inline __m256i timesQInverse(__m256i b)
{
    return _mm256_mullo_epi32(b, _mm256_set1_epi32(qInverse));
}

// Any value below 2^31 - 2^22 in magnitude to the same residue in [-6283008, 6283008].
inline __m256i reduce(__m256i a)
{
    const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << 22)), 23);
    return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, dsaQ()));
}

// (-q, q) to [0, q).
inline __m256i addQIfNegative(__m256i a)
{
    return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), dsaQ()));
}

inline void transpose8x8(__m256i* r)
{
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

inline __m256i load(const std::int32_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

} // namespace

void nttAvx2(Poly& poly)
{
    __m256i w[32];
    for (int v = 0; v < 32; ++v)
        w[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(poly.data() + 8 * v));
    // Sums grow by less than q a layer, to below 9 q after all eight: no reduction on the way.
    int m = 0;
    for (int distance = 16; distance >= 1; distance /= 2) { // in registers of eight
        for (int start = 0; start < 32; start += 2 * distance) {
            const __m256i z = _mm256_set1_epi32(dsaTables.zetasMontgomery[++m]);
            const __m256i zq = timesQInverse(z);
            for (int v = start; v < start + distance; ++v) {
                const __m256i t = montgomeryMultiply(w[v + distance], z, zq);
                w[v + distance] = _mm256_sub_epi32(w[v], t);
                w[v] = _mm256_add_epi32(w[v], t);
            }
        }
    }
    for (int g = 0; g < 4; ++g) {
        __m256i* r = w + 8 * g;
        transpose8x8(r);
        for (int distance = 4; distance >= 1; distance /= 2) {
            for (int position = 0; position < 8; ++position) {
                if (position & distance)
                    continue;
                const int slot = laneSlot(distance, position);
                const __m256i t = montgomeryMultiply(r[position + distance], load(dsaLaneTables.forward[g][slot]),
                    load(dsaLaneTables.forwardQ[g][slot]));
                r[position + distance] = _mm256_sub_epi32(r[position], t);
                r[position] = _mm256_add_epi32(r[position], t);
            }
        }
        transpose8x8(r);
    }
    for (int v = 0; v < 32; ++v)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(poly.data() + 8 * v), addQIfNegative(reduce(w[v])));
}

void inverseNttAvx2(Poly& poly)
{
    __m256i w[32];
    for (int v = 0; v < 32; ++v)
        w[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(poly.data() + 8 * v));
    for (int g = 0; g < 4; ++g) {
        __m256i* r = w + 8 * g;
        transpose8x8(r);
        for (int distance = 1; distance <= 4; distance *= 2) {
            for (int position = 0; position < 8; ++position) {
                if (position & distance)
                    continue;
                const int slot = laneSlot(distance, position);
                const __m256i t = r[position];
                r[position] = _mm256_add_epi32(t, r[position + distance]);
                r[position + distance] = montgomeryMultiply(_mm256_sub_epi32(t, r[position + distance]),
                    load(dsaLaneTables.inverse[g][slot]), load(dsaLaneTables.inverseQ[g][slot]));
            }
        }
        // Sums below 8 q so far; reduced here, they stay below 32 q after the other five layers.
        for (int i = 0; i < 8; ++i)
            r[i] = reduce(r[i]);
        transpose8x8(r);
    }
    int m = 32;
    for (int distance = 1; distance <= 16; distance *= 2) { // in registers of eight
        for (int start = 0; start < 32; start += 2 * distance) {
            const __m256i z = _mm256_set1_epi32(dsaTables.minusZetasMontgomery[--m]);
            const __m256i zq = timesQInverse(z);
            for (int v = start; v < start + distance; ++v) {
                const __m256i t = w[v];
                w[v] = _mm256_add_epi32(t, w[v + distance]);
                w[v + distance] = montgomeryMultiply(_mm256_sub_epi32(t, w[v + distance]), z, zq);
            }
        }
    }
    const __m256i scale = _mm256_set1_epi32(inverseScale);
    const __m256i scaleQ = timesQInverse(scale);
    for (int v = 0; v < 32; ++v)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(poly.data() + 8 * v), addQIfNegative(montgomeryMultiply(w[v], scale, scaleQ)));
}

int acceptBelowQAvx2(const std::uint8_t* bytes, std::size_t length, Poly& poly, int count)
{
    // 24 bytes make eight candidates of three bytes each, the top bit dropped: the four 8-byte words
    // 0, 1, 1, 2 put bytes 0-11 in the low half of the register and 12-23 at 4-15 of the high half.
    const __m256i spread = _mm256_setr_epi8(
        0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    std::size_t pos = 0;
    for (; pos + 32 <= length && count <= 256 - 8; pos += 24) {
        const __m256i raw
            = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + pos)), 0x94);
        const __m256i candidates = _mm256_and_si256(_mm256_shuffle_epi8(raw, spread), _mm256_set1_epi32(0x7fffff));
        const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(dsaQ(), candidates)));
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(dsaCompressTables.orders[mask]));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(poly.data() + count), _mm256_permutevar8x32_epi32(candidates, order));
        count += dsaCompressTables.counts[mask];
    }
    for (; pos + 3 <= length && count < 256; pos += 3) {
        const std::int32_t z = bytes[pos] | (bytes[pos + 1] << 8) | ((bytes[pos + 2] & 0x7f) << 16);
        if (z < q)
            poly[count++] = z;
    }
    return count;
}

void multiplySumAvx2(Poly& out, const Poly* a, const Poly* b, int count)
{
    for (int v = 0; v < 32; ++v) {
        __m256i sum = _mm256_setzero_si256();
        for (int i = 0; i < count; ++i) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i].data() + 8 * v));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[i].data() + 8 * v));
            sum = _mm256_add_epi32(sum, montgomeryMultiply(x, y, timesQInverse(y)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data() + 8 * v), addQIfNegative(reduce(sum)));
    }
}

} // namespace zarvo::pqc::mldsa

#include "ZarvoPQC/Avx2End.h"

#else

namespace zarvo::pqc::mldsa {

// Never chosen where the processor has no AVX2 (Path.cpp).
void nttAvx2(Poly&)
{
    std::abort();
}
void inverseNttAvx2(Poly&)
{
    std::abort();
}
void multiplySumAvx2(Poly&, const Poly*, const Poly*, int)
{
    std::abort();
}
int acceptBelowQAvx2(const std::uint8_t*, std::size_t, Poly&, int)
{
    std::abort();
}

} // namespace zarvo::pqc::mldsa

#endif
