/*
 * Does ML-KEM's polynomial work sixteen 16-bit coefficients at a time: both directions of the NTT,
 * sums of products in the NTT domain, compression, 12-bit coding and the two samplers. Twiddle
 * factors and byte shuffles are laid out in tables at compile time, and each twiddle factor is
 * paired with its product by q^-1 so that montgomeryMultiply needs no wide products. Functions
 * that fill a Poly leave its coefficients in [0, q), while values inside a transform are signed
 * and may grow to several q. The encoders and decoders touch exactly the bytes of one encoded
 * polynomial. Without x86-64 the same functions exist but abort.
 */
#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/MLKEMArithmetic.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

namespace zarvo::pqc::mlkem {

namespace {

// The last three layers work within sixteen consecutive coefficients. The polynomial (sixteen
// registers of sixteen) is transposed so that those layers pair whole registers too; their twiddle
// factors then differ per lane. For lane v (coefficient 16 v + position): slot 0 serves distance 8,
// slots 1-2 distance 4 (positions below and above 8), slots 3-6 distance 2.
struct KemLaneTables
{
    // Seven slots, because distances 8, 4 and 2 have 1, 2 and 4 butterfly blocks within sixteen
    // positions. The 32-byte alignment is required by load, which uses the aligned instruction.
    alignas(32) std::int16_t forward[7][16] {};
    // Holds the zetas of the mirrored index: where forward uses 16 + v at distance 8, this uses 31
    // - v. That zeta is minus the inverse of the forward one, and the inverse butterfly absorbs
    // the sign by subtracting the other way round.
    alignas(32) std::int16_t inverse[7][16] {};
    // The same times q^-1 mod 2^16, the second factor of the Montgomery multiplication.
    alignas(32) std::int16_t forwardQ[7][16] {};
    alignas(32) std::int16_t inverseQ[7][16] {};
    // Even lanes stay zero; multiplySumAvx2 discards their products when it blends.
    alignas(32) std::int16_t gammas[16][16] {}; // gamma R of each pair in its odd lane
};

// Expects a position whose distance bit is clear, the lower partner of a butterfly. For example,
// distance 4 and position 9 give 1 + 9 / 8 = 2, and distance 2 and position 13 give 3 + 13 / 4 =
// 6.
constexpr int kemLaneSlot(int distance, int position)
{
    return distance == 8 ? 0 : distance == 4 ? 1 + position / 8 : 3 + position / 4;
}

constexpr KemLaneTables makeKemLaneTables()
{
    KemLaneTables t;
    for (int distance : { 8, 4, 2 })
        for (int position = 0; position < 16; ++position) {
            // Positions with the distance bit set are the upper partners, which share the slot of
            // their lower one.
            if (position & distance)
                continue;
            for (int v = 0; v < 16; ++v) {
                // Numbers the butterfly block across the whole polynomial. Distance 4, position 8
                // and lane 1 mean coefficient 24, so block 24 / 8 = 3, forward zeta 32 + 3 = 35
                // and inverse zeta 63 - 3 = 60. Positions sharing a slot fall in the same block,
                // so writing the entry repeatedly stores the same value.
                const int block = (16 * v + position) / (2 * distance);
                t.forward[kemLaneSlot(distance, position)][v] = kemTables.zetasMontgomery[128 / distance + block];
                t.inverse[kemLaneSlot(distance, position)][v] = kemTables.zetasMontgomery[256 / distance - 1 - block];
                // The narrowing cast keeps the product modulo 2^16, which is all the Montgomery
                // step uses.
                t.forwardQ[kemLaneSlot(distance, position)][v]
                    = static_cast<std::int16_t>(t.forward[kemLaneSlot(distance, position)][v] * qInverse);
                t.inverseQ[kemLaneSlot(distance, position)][v]
                    = static_cast<std::int16_t>(t.inverse[kemLaneSlot(distance, position)][v] * qInverse);
            }
        }
    // Pair 13 covers coefficients 26 and 27, so its gamma goes to register 13 / 8 = 1, lane 2 * 5
    // + 1 = 11, where coefficient 27 sits.
    for (int pair = 0; pair < 128; ++pair)
        t.gammas[pair / 8][2 * (pair % 8) + 1] = kemTables.gammasMontgomery[pair];
    return t;
}

constexpr KemLaneTables kemLaneTables = makeKemLaneTables();

// For each mask of accepted 16-bit lanes among eight: the byte shuffle that moves them to the front,
// and how many there are.
struct KemCompressTables
{
    // Sixteen-byte alignment is needed because acceptBelowQAvx2 loads entries with the aligned
    // instruction.
    alignas(16) std::uint8_t shuffles[256][16] {};
    std::uint8_t counts[256] {};
};

constexpr KemCompressTables makeKemCompressTables()
{
    KemCompressTables t;
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        // Lanes are taken in ascending order, so accepted candidates keep their stream order. Mask
        // 5 accepts lanes 0 and 2, giving shuffle bytes 0, 1, 4, 5 and a count of 2.
        for (int lane = 0; lane < 8; ++lane)
            if (mask & (1 << lane)) {
                t.shuffles[mask][2 * n] = static_cast<std::uint8_t>(2 * lane);
                t.shuffles[mask][2 * n + 1] = static_cast<std::uint8_t>(2 * lane + 1);
                ++n;
            }
        // A shuffle index with its top bit set writes a zero byte, so the lanes behind the
        // accepted ones become zero.
        for (int rest = 2 * n; rest < 16; ++rest)
            t.shuffles[mask][rest] = 0x80;
        t.counts[mask] = static_cast<std::uint8_t>(n);
    }
    return t;
}

constexpr KemCompressTables kemCompressTables = makeKemCompressTables();

// Compress with d = 10 and d = 4 as the AVX2 code computes it, checked against the definition,
// round(2^d x / q) mod 2^d, for every x in [0, q) at compile time.
constexpr std::uint16_t compress10Lanes(std::uint16_t x)
{
    auto t = static_cast<std::uint16_t>((x * 20156u) >> 16); // the quotient or one less
    // The shift may overflow sixteen bits. This is harmless, because n and t * q are both taken
    // modulo 2^16 and their true difference is small enough for a signed 16-bit value.
    const auto n = static_cast<std::uint16_t>((x << 10) + q / 2);
    const auto r = static_cast<std::int16_t>(static_cast<std::uint16_t>(n - t * q));
    // Makes up for a quotient that is one short. For x = 2, t starts at 0 and r = 2048 + 1664 =
    // 3712, above 3328, so t becomes 1. For x = 3328 the result reaches 1024, which the mask wraps
    // to 0.
    t = static_cast<std::uint16_t>(t + (r > static_cast<std::int16_t>(q - 1)));
    return t & 1023;
}

constexpr std::uint16_t compress4Lanes(std::uint16_t x)
{
    // 630 is close to 2^21 / q, so the product's high half is about 32 x / q; adding one and
    // halving rounds it to 16 x / q. For x = 104 the high half is 0 and the result 0; for x = 105
    // it is 1 and the result 1.
    return static_cast<std::uint16_t>(((((x * 630u) >> 16) + 1) >> 1) & 15);
}

constexpr bool compressionsMatchDefinition()
{
    for (std::uint32_t x = 0; x < q; ++x) {
        if (compress10Lanes(static_cast<std::uint16_t>(x)) != (((x << 10) + q / 2) / q & 1023))
            return false;
        if (compress4Lanes(static_cast<std::uint16_t>(x)) != (((x << 4) + q / 2) / q & 15))
            return false;
    }
    return true;
}

// This checks only the scalar models. compressEncode10Avx2 and compress4Vector repeat the
// constants and steps, so a change there has to be made here as well for the check to cover it.
static_assert(compressionsMatchDefinition());

} // namespace

} // namespace zarvo::pqc::mlkem

#include "ZarvoPQC/Avx2Begin.h"

namespace zarvo::pqc::mlkem {

namespace {

inline __m256i kemQ()
{
    return _mm256_set1_epi16(static_cast<std::int16_t>(q));
}

inline __m256i timesQInverse(__m256i b)
{
    return _mm256_mullo_epi16(b, _mm256_set1_epi16(qInverse));
}

// a b R^-1 in (-q, q) lane by lane, with bTimesQInverse = b q^-1 mod 2^16: the low halves of a b
// and of t q cancel, so only the high halves are subtracted.
inline __m256i montgomeryMultiply(__m256i a, __m256i b, __m256i bTimesQInverse)
{
    // The product stays in (-q, q) for any 16-bit a as long as |b| < q. Callers therefore pass
    // unreduced sums as a and the table constant as b; swapping the roles would lose that bound.
    const __m256i t = _mm256_mullo_epi16(a, bTimesQInverse);
    return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(t, kemQ()));
}

// Any 16-bit value to the residue nearest zero: a - round(a / q) q, the quotient from 2^26 / q.
inline __m256i reduce(__m256i a)
{
    // For a = 6000 the high half is 1845; adding 512 and shifting by 10 gives the quotient 2, and
    // 6000 - 2 * 3329 = -658.
    __m256i t = _mm256_mulhi_epi16(a, _mm256_set1_epi16(20159));
    t = _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1 << 9)), 10);
    return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, kemQ()));
}

// (-q, q) to [0, q).
inline __m256i addQIfNegative(__m256i a)
{
    // The arithmetic shift turns the sign into a mask of all ones or zeros, so q is added without
    // a branch on the coefficient.
    return _mm256_add_epi16(a, _mm256_and_si256(_mm256_srai_epi16(a, 15), kemQ()));
}

// Exchanges lane j of register i with lane i of register j; a second call restores the original
// layout. The unpack steps interleave 16, 32 and then 64 bits but stay within 128-bit halves, so
// the last step must join the halves of registers eight apart.
inline void transpose16x16(__m256i* r)
{
    __m256i t[16], u[16], w[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        u[4 * i] = _mm256_unpacklo_epi32(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi32(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi32(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi32(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 2; ++i)
        for (int m = 0; m < 4; ++m) {
            w[8 * i + 2 * m] = _mm256_unpacklo_epi64(u[8 * i + m], u[8 * i + 4 + m]);
            w[8 * i + 2 * m + 1] = _mm256_unpackhi_epi64(u[8 * i + m], u[8 * i + 4 + m]);
        }
    for (int c = 0; c < 8; ++c) {
        r[c] = _mm256_permute2x128_si256(w[c], w[8 + c], 0x20);
        r[c + 8] = _mm256_permute2x128_si256(w[c], w[8 + c], 0x31);
    }
}

// The pointer must be 32-byte aligned, as the rows of KemLaneTables are. A Poly guarantees no such
// alignment, so loadPoly and storeVector use the unaligned forms.
inline __m256i load(const std::int16_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

inline void loadPoly(const Poly& poly, __m256i* f)
{
    for (int v = 0; v < 16; ++v)
        f[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(poly.data() + 16 * v));
}

inline void storeVector(Poly& poly, int v, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(poly.data() + 16 * v), value);
}

} // namespace

void nttAvx2(Poly& poly)
{
    __m256i f[16];
    loadPoly(poly, f);
    // Sums grow by less than q a layer, to below 8 q after all seven: no reduction on the way.
    int i = 1;
    // These four layers pair coefficients 128, 64, 32 and 16 apart, which are whole registers.
    // They consume zetas 1 to 15 in order, and the lane tables continue from 16.
    for (int distance = 8; distance >= 1; distance /= 2) { // in registers of sixteen
        for (int start = 0; start < 16; start += 2 * distance) {
            const __m256i z = _mm256_set1_epi16(kemTables.zetasMontgomery[i++]);
            const __m256i zq = timesQInverse(z);
            for (int v = start; v < start + distance; ++v) {
                // The upper register may already hold several q, which montgomeryMultiply allows
                // for its first operand. The zeta carries a factor R that cancels the R^-1 of the
                // reduction, so the product is the plain one.
                const __m256i t = montgomeryMultiply(f[v + distance], z, zq);
                // The difference has to be taken first, since the next line overwrites f[v].
                f[v + distance] = _mm256_sub_epi16(f[v], t);
                f[v] = _mm256_add_epi16(f[v], t);
            }
        }
    }
    // Afterwards lane v of f[position] is coefficient 16 v + position, the layout for which the
    // lane tables were built.
    transpose16x16(f);
    // Stops at distance 2: ML-KEM's NTT has seven layers and ends in 128 pairs, which
    // multiplySumAvx2 multiplies as pairs.
    for (int distance = 8; distance >= 2; distance /= 2) {
        for (int position = 0; position < 16; ++position) {
            if (position & distance)
                continue;
            const int slot = kemLaneSlot(distance, position);
            const __m256i t = montgomeryMultiply(
                f[position + distance], load(kemLaneTables.forward[slot]), load(kemLaneTables.forwardQ[slot]));
            f[position + distance] = _mm256_sub_epi16(f[position], t);
            f[position] = _mm256_add_epi16(f[position], t);
        }
    }
    // Restores coefficient order before storing; reduce then brings each value near zero, which is
    // what lets a single conditional addition of q finish the job.
    transpose16x16(f);
    for (int v = 0; v < 16; ++v)
        storeVector(poly, v, addQIfNegative(reduce(f[v])));
}

void inverseNttAvx2(Poly& poly)
{
    __m256i f[16];
    loadPoly(poly, f);
    transpose16x16(f);
    // Undoes the forward layers in reverse order, so the distances within sixteen coefficients
    // come first and need the transposed layout at once.
    for (int distance = 2; distance <= 8; distance *= 2) {
        for (int position = 0; position < 16; ++position) {
            if (position & distance)
                continue;
            const int slot = kemLaneSlot(distance, position);
            // Keeps the old lower value, because the sum overwrites it before the difference is
            // formed.
            const __m256i t = f[position];
            f[position] = _mm256_add_epi16(t, f[position + distance]);
            f[position + distance] = montgomeryMultiply(_mm256_sub_epi16(f[position + distance], t),
                load(kemLaneTables.inverse[slot]), load(kemLaneTables.inverseQ[slot]));
        }
        // Sums double a layer: brought back near zero every second one, they never pass 8 q.
        if (distance == 4)
            for (auto& vector : f)
                vector = reduce(vector);
    }
    transpose16x16(f);
    // The decrement comes before the use, so the remaining four layers take zetas 15 down to 1.
    int i = 16;
    for (int distance = 1; distance <= 8; distance *= 2) { // in registers of sixteen
        for (int start = 0; start < 16; start += 2 * distance) {
            const __m256i z = _mm256_set1_epi16(kemTables.zetasMontgomery[--i]);
            const __m256i zq = timesQInverse(z);
            for (int v = start; v < start + distance; ++v) {
                const __m256i t = f[v];
                f[v] = _mm256_add_epi16(t, f[v + distance]);
                f[v + distance] = montgomeryMultiply(_mm256_sub_epi16(f[v + distance], t), z, zq);
            }
        }
        if (distance == 2)
            for (auto& vector : f)
                vector = reduce(vector);
    }
    // One multiplication both divides by the 128 that seven layers of sums build up and brings any
    // 16-bit value back to (-q, q), so no separate reduce is needed first.
    const __m256i scale = _mm256_set1_epi16(inverseScale);
    const __m256i scaleQ = timesQInverse(scale);
    for (int v = 0; v < 16; ++v)
        storeVector(poly, v, addQIfNegative(montgomeryMultiply(f[v], scale, scaleQ)));
}

void compressEncode10Avx2(const Poly& f, std::uint8_t* out)
{
    // The multiply-add puts two 10-bit values into the low 20 bits of each 32-bit lane.
    const __m256i pairs = _mm256_set1_epi32(0x04000001); // c0 + 2^10 c1
    const __m256i lowField = _mm256_set1_epi64x(0xfffff);
    const __m256i highField = _mm256_set1_epi64x(0xfffff00000);
    // Bytes 0-4 and 8-12 of each half: its two 40-bit groups.
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 8,
        9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
    // Sixteen 10-bit values fill 20 bytes, so the polynomial takes 320.
    for (int v = 0; v < 16; ++v, out += 20) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.data() + 16 * v));
        __m256i t = _mm256_mulhi_epu16(x, _mm256_set1_epi16(20156));
        const __m256i n = _mm256_add_epi16(_mm256_slli_epi16(x, 10), _mm256_set1_epi16(q / 2));
        const __m256i r = _mm256_sub_epi16(n, _mm256_mullo_epi16(t, kemQ()));
        // The comparison yields -1 where it holds, so subtracting it adds the missing one to the
        // quotient, as in compress10Lanes.
        t = _mm256_sub_epi16(t, _mm256_cmpgt_epi16(r, _mm256_set1_epi16(q - 1)));
        t = _mm256_and_si256(t, _mm256_set1_epi16(1023));
        const __m256i words = _mm256_madd_epi16(t, pairs);
        // The second 20-bit field starts at bit 32 of each 64-bit lane; shifting right by 12
        // brings it to bit 20, directly behind the first, for 40 contiguous bits.
        const __m256i groups = _mm256_or_si256(
            _mm256_and_si256(words, lowField), _mm256_and_si256(_mm256_srli_epi64(words, 12), highField));
        const __m256i packed = _mm256_shuffle_epi8(groups, gather);
        const __m128i halves[2] = { _mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1) };
        for (int h = 0; h < 2; ++h) {
            // Eight bytes and then two write exactly the ten bytes of this half; a full 16-byte
            // store would run past the output in the last round.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 10 * h), halves[h]);
            const auto last = static_cast<std::uint16_t>(_mm_extract_epi16(halves[h], 4));
            std::memcpy(out + 10 * h + 8, &last, 2);
        }
    }
}

namespace {

// The steps of compress4Lanes on sixteen coefficients; the input must lie in [0, q), the range the
// compile-time check covers.
inline __m256i compress4Vector(const std::uint16_t* p)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i t
        = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(630)), _mm256_set1_epi16(1)), 1);
    return _mm256_and_si256(t, _mm256_set1_epi16(15));
}

} // namespace

void compressEncode4Avx2(const Poly& f, std::uint8_t* out)
{
    // The pack instructions work within 128-bit halves and leave the 64-bit quarters in the order
    // 0, 2, 1, 3; the permutation by 0xd8 puts them back in sequence.
    for (int v = 0; v < 8; ++v, out += 16) {
        // 32 values as bytes in order, then two to a byte.
        const __m256i bytes = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(compress4Vector(f.data() + 32 * v), compress4Vector(f.data() + 32 * v + 16)), 0xd8);
        // Each byte pair becomes first + 16 * second, so 3 and 10 give 163, or 0xa3. The largest
        // sum is 15 + 240 = 255, so the following pack does not saturate.
        const __m256i nibbles = _mm256_maddubs_epi16(bytes, _mm256_set1_epi16(0x1001));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(nibbles, nibbles), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
}

void decodeDecompress10Avx2(const std::uint8_t* in, Poly& f)
{
    // Value j of a half starts at bit 10 j: two bytes from byte 10 j / 8, then bits 10 j % 8 up.
    // The high half is loaded 6 bytes early so that no load passes the 320 bytes.
    const __m256i spread = _mm256_setr_epi8(
        0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9, 6, 7, 7, 8, 8, 9, 9, 10, 11, 12, 12, 13, 13, 14, 14, 15);
    // AVX2 has no per-lane shift for 16-bit lanes, so multiplying by 64, 16, 4 or 1 shifts left by
    // 6, 4, 2 or 0. Value 1 starts at bit 2 of its two bytes; times 16 it occupies bits 6 to 15,
    // and the right shift by 6 then clears its neighbours.
    const __m256i align = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
    for (int v = 0; v < 16; ++v, in += 20) {
        const __m256i bytes
            = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4)), 1);
        // y is at most 1023, so y * 32 is at most 32736 and stays positive as a signed lane for
        // the rounding multiplication. For y = 512 the exact 1664.5 rounds up to 1665.
        const __m256i y = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, spread), align), 6);
        // round(q y / 2^10) = (y 2^5 q + 2^14) >> 15
        storeVector(f, v, _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 5), kemQ()));
    }
}

void decodeDecompress4Avx2(const std::uint8_t* in, Poly& f)
{
    for (int v = 0; v < 8; ++v, in += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(0x0f));
        // The 16-bit shift drags bits of the neighbouring byte in, and the mask removes them.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0f));
        const __m128i halves[2] = { _mm_unpacklo_epi8(low, high), _mm_unpackhi_epi8(low, high) };
        for (int h = 0; h < 2; ++h) {
            // Even values come from the low nibbles. With y at most 15, y * 2^11 is at most 30720
            // and fits a signed lane; y = 1 decodes to 208.
            const __m256i y = _mm256_cvtepu8_epi16(halves[h]);
            // round(q y / 2^4) = (y 2^11 q + 2^14) >> 15
            storeVector(f, 2 * v + h, _mm256_mulhrs_epi16(_mm256_slli_epi16(y, 11), kemQ()));
        }
    }
}

bool decode12Avx2(const std::uint8_t* in, Poly& f)
{
    // Twelve bytes make eight values in each half; the high half is loaded 4 bytes early so that no
    // load passes the 384 bytes.
    const __m256i spread = _mm256_setr_epi8(
        0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
    // Collects the out-of-range marks of all sixteen registers, so every coefficient is decoded
    // whatever the outcome.
    __m256i unreduced = _mm256_setzero_si256();
    for (int v = 0; v < 16; ++v, in += 24) {
        const __m256i bytes = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1),
            spread);
        // Even lanes keep their low twelve bits and odd lanes drop their low four. Bytes 0x34,
        // 0x12, 0xab give 0x234 and 0xab1.
        const __m256i x
            = _mm256_blend_epi16(_mm256_and_si256(bytes, _mm256_set1_epi16(0x0fff)), _mm256_srli_epi16(bytes, 4), 0xaa);
        const __m256i tooLarge = _mm256_cmpgt_epi16(x, _mm256_set1_epi16(q - 1));
        unreduced = _mm256_or_si256(unreduced, tooLarge);
        // One subtraction suffices, since a 12-bit value is at most 4095, below 2 q. The
        // polynomial is thus reduced even when the function returns false.
        storeVector(f, v, _mm256_sub_epi16(x, _mm256_and_si256(tooLarge, kemQ())));
    }
    return _mm256_testz_si256(unreduced, unreduced);
}

void encode12Avx2(const Poly& f, std::uint8_t* out)
{
    // Bytes 0-2 of each 24-bit pair.
    const __m256i gather = _mm256_setr_epi8(
        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int v = 0; v < 16; ++v, out += 24) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.data() + 16 * v));
        // Computes c0 + 2^12 c1 in each 32-bit lane. Coefficients must be below 4096, or the first
        // would spill into the second.
        const __m256i packed = _mm256_shuffle_epi8(_mm256_madd_epi16(x, _mm256_set1_epi32(0x10000001)), gather);
        const __m128i halves[2] = { _mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1) };
        for (int h = 0; h < 2; ++h) {
            // Eight bytes plus four make the twelve of this half, so the last store ends at byte
            // 384.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * h), halves[h]);
            const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(halves[h], 2));
            std::memcpy(out + 12 * h + 8, &last, 4);
        }
    }
}

void sampleCbd2Avx2(const std::uint8_t* bytes, Poly& f)
{
    // Each nibble gives one coefficient: the sum of its lower two bits minus the sum of its upper
    // two. Nibble 0b0111 has sums 2 and 1, is held as 2 + 2 - 1 = 3, and becomes 1 once the offset
    // of 2 is removed.
    const __m256i everyOtherBit = _mm256_set1_epi32(0x55555555);
    const __m256i lowPairs = _mm256_set1_epi32(0x33333333);
    const __m256i nibbles = _mm256_set1_epi8(0x0f);
    for (int block = 0; block < 4; ++block) { // 32 bytes, 64 coefficients
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * block));
        // Two-bit sums of bit pairs; then per nibble x - y + 2, in 0..4, so no carry crosses nibbles.
        const __m256i sums = _mm256_add_epi32(
            _mm256_and_si256(w, everyOtherBit), _mm256_and_si256(_mm256_srli_epi32(w, 1), everyOtherBit));
        const __m256i shifted
            = _mm256_sub_epi32(_mm256_add_epi32(_mm256_and_si256(sums, lowPairs), _mm256_set1_epi32(0x22222222)),
                _mm256_and_si256(_mm256_srli_epi32(sums, 2), lowPairs));
        // Nibbles to bytes in coefficient order: even ones from the low nibbles, odd from the high.
        const __m256i even = _mm256_and_si256(shifted, nibbles);
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(shifted, 4), nibbles);
        const __m256i low = _mm256_unpacklo_epi8(even, odd);
        const __m256i high = _mm256_unpackhi_epi8(even, odd);
        // Unpacking interleaves within 128-bit halves, so the halves are regrouped here to put
        // coefficients 0 to 31 of the block before 32 to 63.
        const __m256i halves[2]
            = { _mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31) };
        for (int h = 0; h < 2; ++h)
            for (int quarter = 0; quarter < 2; ++quarter) {
                const __m128i part
                    = quarter ? _mm256_extracti128_si256(halves[h], 1) : _mm256_castsi256_si128(halves[h]);
                const __m256i values = _mm256_sub_epi16(_mm256_cvtepu8_epi16(part), _mm256_set1_epi16(2));
                storeVector(f, 4 * block + 2 * h + quarter, addQIfNegative(values));
            }
    }
}

// Appends candidates below q to values from index count on, and returns the new count. values
// needs room for 256 entries; a result below 256 means the bytes ran out first, and one or two
// trailing bytes are ignored.
int acceptBelowQAvx2(const std::uint8_t* bytes, std::size_t length, std::uint16_t* values, int count)
{
    // Twelve bytes make eight candidates: bytes (3i, 3i + 1) low 12 bits and (3i + 1, 3i + 2) >> 4.
    const __m128i spread = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i modulus = _mm_set1_epi16(static_cast<std::int16_t>(q));
    std::size_t pos = 0;
    // Twenty-four bytes at a time, twelve in each half of a register.
    const __m256i spreads = _mm256_broadcastsi128_si256(spread);
    const __m256i moduli = _mm256_set1_epi16(static_cast<std::int16_t>(q));
    // The second load starts at pos + 12 and reads 16 bytes, hence 28 although only 24 are used.
    // Both stores write eight full lanes, so count may be at most 240 for them to end within 256.
    for (; pos + 28 <= length && count <= 256 - 16; pos += 24) {
        const __m256i bytes24 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 12)), 1);
        const __m256i v = _mm256_shuffle_epi8(bytes24, spreads);
        const __m256i candidates
            = _mm256_blend_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x0fff)), _mm256_srli_epi16(v, 4), 0xaa);
        const __m256i below = _mm256_cmpgt_epi16(moduli, candidates);
        // Packing against zero narrows each lane's verdict to a byte, so the eight verdicts of the
        // low half land in bits 0 to 7 and those of the high half in bits 16 to 23.
        const int masks = _mm256_movemask_epi8(_mm256_packs_epi16(below, _mm256_setzero_si256()));
        const __m128i halves[2] = { _mm256_castsi256_si128(candidates), _mm256_extracti128_si256(candidates, 1) };
        for (int h = 0; h < 2; ++h) {
            const int mask = (masks >> (16 * h)) & 0xff;
            const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kemCompressTables.shuffles[mask]));
            // All eight lanes are written but count advances only past the accepted ones, so the
            // next store overwrites the rest.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + count), _mm_shuffle_epi8(halves[h], shuffle));
            count += kemCompressTables.counts[mask];
        }
    }
    for (; pos + 16 <= length && count <= 256 - 8; pos += 12) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos)), spread);
        const __m128i candidates
            = _mm_blend_epi16(_mm_and_si128(v, _mm_set1_epi16(0x0fff)), _mm_srli_epi16(v, 4), 0xaa);
        const __m128i below = _mm_cmpgt_epi16(modulus, candidates);
        const int mask = _mm_movemask_epi8(_mm_packs_epi16(below, _mm_setzero_si128()));
        const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kemCompressTables.shuffles[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + count), _mm_shuffle_epi8(candidates, shuffle));
        count += kemCompressTables.counts[mask];
    }
    // Handles the last bytes and the last few free entries, where a full vector store would no
    // longer fit.
    for (; pos + 3 <= length && count < 256; pos += 3) {
        const std::uint32_t d1 = bytes[pos] | ((bytes[pos + 1] & 0x0f) << 8);
        const std::uint32_t d2 = (bytes[pos + 1] >> 4) | (bytes[pos + 2] << 4);
        values[count] = static_cast<std::uint16_t>(d1);
        // The candidate is stored first and kept only if count advances; a rejected one is
        // overwritten by the next. The second candidate needs its own bound check because the
        // first may have filled entry 255.
        count += d1 < q;
        if (count < 256) {
            values[count] = static_cast<std::uint16_t>(d2);
            count += d2 < q;
        }
    }
    return count;
}

void multiplySumAvx2(Poly& out, const Poly* a, const Poly* b, int count)
{
    const __m256i r2 = _mm256_set1_epi16(rSquared);
    const __m256i r2q = timesQInverse(r2);
    for (int v = 0; v < 16; ++v) {
        const __m256i gamma = load(kemLaneTables.gammas[v]);
        const __m256i gammaQ = timesQInverse(gamma);
        // Per pair (a0, a1) (b0, b1): c0 = a0 b0 + a1 gamma b1 and c1 = a0 b1 + a1 b0, in 32 bits.
        __m256i c0 = _mm256_setzero_si256(), c1 = _mm256_setzero_si256();
        // Inputs in [0, q) add less than 2 q^2, about 22 million, per product. Four products
        // therefore stay below q 2^15, about 109 million, the limit for a reduction into (-q, q).
        // A count of zero yields the zero polynomial.
        for (int j = 0; j < count; ++j) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[j].data() + 16 * v));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[j].data() + 16 * v));
            // Only the odd lanes, a1, take the factor gamma. Its R cancels the R^-1 of the
            // multiplication, so both terms of c0 have the same scale.
            const __m256i xGamma = _mm256_blend_epi16(x, montgomeryMultiply(x, gamma, gammaQ), 0xaa);
            c0 = _mm256_add_epi32(c0, _mm256_madd_epi16(xGamma, y));
            // Swaps b0 and b1 within each pair, so the same multiply-add forms a0 b1 + a1 b0.
            const __m256i ySwapped = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(y, 0xb1), 0xb1);
            c1 = _mm256_add_epi32(c1, _mm256_madd_epi16(x, ySwapped));
        }
        // Montgomery reduction of both sums at once: low and high halves, c0's in the even lanes.
        const __m256i low = _mm256_blend_epi16(c0, _mm256_slli_epi32(c1, 16), 0xaa);
        // The odd lanes of c1 already are its high halves, so only c0 needs shifting.
        const __m256i high = _mm256_blend_epi16(_mm256_srai_epi32(c0, 16), c1, 0xaa);
        const __m256i t = _mm256_mullo_epi16(low, _mm256_set1_epi16(qInverse));
        const __m256i reduced = _mm256_sub_epi16(high, _mm256_mulhi_epi16(t, kemQ()));
        // The reduction left a factor R^-1; multiplying by R^2 with another reduction removes it.
        // Register v is written only after every input's register v has been read, so out may be
        // one of the inputs.
        storeVector(out, v, addQIfNegative(montgomeryMultiply(reduced, r2, r2q)));
    }
}

} // namespace zarvo::pqc::mlkem

#include "ZarvoPQC/Avx2End.h"

#else

namespace zarvo::pqc::mlkem {

// Never chosen where the processor has no AVX2 (Path.cpp).
void nttAvx2(Poly&)
{
    // Ends the process rather than returning with the polynomial untouched, which a caller could
    // not tell from a finished transform.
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
int acceptBelowQAvx2(const std::uint8_t*, std::size_t, std::uint16_t*, int)
{
    std::abort();
}
void sampleCbd2Avx2(const std::uint8_t*, Poly&)
{
    std::abort();
}
void compressEncode10Avx2(const Poly&, std::uint8_t*)
{
    std::abort();
}
void compressEncode4Avx2(const Poly&, std::uint8_t*)
{
    std::abort();
}
void decodeDecompress10Avx2(const std::uint8_t*, Poly&)
{
    std::abort();
}
void decodeDecompress4Avx2(const std::uint8_t*, Poly&)
{
    std::abort();
}
bool decode12Avx2(const std::uint8_t*, Poly&)
{
    // std::abort does not return, so the functions with a result need no return statement.
    std::abort();
}
void encode12Avx2(const Poly&, std::uint8_t*)
{
    std::abort();
}

} // namespace zarvo::pqc::mlkem

#endif
