/*
 * Derives ML-DSA key pairs from a seed, signs by rejection sampling and verifies signatures.
 * Coefficients rest in [0, q) and take signed form only briefly, to be measured, split or packed.
 * A product goes through ntt on both factors, multiplySum, then inverseNtt, which also removes the
 * R^-1 that multiplySum leaves. SHAKE streams, run up to four at a time, expand short seeds into
 * the matrix, the secrets and the masks. Signing draws a new mask until the response and the hint
 * meet their bounds, and verification rebuilds the same high bits from public values and compares
 * challenges.
 */
#include "ZarvoPQC/MLDSA.h"

#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/Hash.h"
#include "ZarvoPQC/Keccak.h"
#include "ZarvoPQC/MLDSAArithmetic.h"
#include "ZarvoPQC/Path.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>

namespace zarvo::pqc::mldsa {

namespace {

// Bits of t dropped from the public key: t = t1 2^13 + t0. The public key holds t1 and the secret
// key t0.
constexpr int d = 13;
constexpr int tau = 49;
constexpr std::size_t challengeBytes = 48; // lambda / 4
constexpr std::int32_t gamma1 = 1 << 19;
constexpr std::int32_t gamma2 = (q - 1) / 32;
constexpr int k = 6;
constexpr int l = 5;
constexpr std::int32_t eta = 4;
// The largest a coefficient of c s1 or c s2 can be: tau terms of at most eta each, 49 * 4 = 196.
// The bounds in signing and verification are tightened by this margin.
constexpr std::int32_t beta = tau * eta;
constexpr int omega = 55;

// Packed size of one polynomial: 256 coefficients take 32 bytes for each bit of width, so 10 bits
// give 320.
constexpr std::size_t t1PolyBytes = 320; // 10 bits
constexpr std::size_t etaPolyBytes = 128; // 4 bits
constexpr std::size_t t0PolyBytes = 416; // 13 bits
constexpr std::size_t zPolyBytes = 640; // 20 bits
constexpr std::size_t w1PolyBytes = 128; // 4 bits

template <int n> using PolyVec = std::array<Poly, n>;
using Matrix = std::array<PolyVec<l>, k>;

// Both inputs must lie in [0, q). The sum less q is then in [-q, q), and the sign mask adds q back
// exactly when it is negative, without a branch.
inline std::int32_t addMod(std::int32_t a, std::int32_t b)
{
    std::int32_t r = a + b - q;
    return r + ((r >> 31) & q);
}

// Same precondition as addMod: with both inputs in [0, q) the difference is above -q, so a single
// masked addition of q is enough.
inline std::int32_t subMod(std::int32_t a, std::int32_t b)
{
    std::int32_t r = a - b;
    return r + ((r >> 31) & q);
}

// From a small signed value to [0, q).
inline std::int32_t fromSigned(std::int32_t value)
{
    // Needs a value in (-q, q), as q is added at most once; -3 becomes q - 3 and 3 stays 3.
    return value + ((value >> 31) & q);
}

// From [0, q) to (-(q-1)/2, (q-1)/2].
inline std::int32_t centered(std::int32_t value)
{
    // Negating the comparison gives a mask of all ones or all zeros, so q is subtracted only from
    // the upper half: q - 1 becomes -1.
    return value - (q & -static_cast<std::int32_t>(value > (q - 1) / 2));
}

// In-place forward transform in eight layers, len running from 128 down to 1. Each block takes the
// next zeta, so m goes from 1 to 255 and entry 0 is not used. The output order is the one that
// multiplySum and inverseNtt work in.
void ntt(Poly& w)
{
    if (useAvx2()) {
        nttAvx2(w);
        return;
    }
    int m = 0;
    for (int len = 128; len >= 1; len /= 2) {
        for (int start = 0; start < 256; start += 2 * len) {
            const std::int64_t z = dsaTables.zetasMontgomery[++m];
            for (int j = start; j < start + len; ++j) {
                // The reduced product can be negative; fromSigned brings it into [0, q), which
                // subMod and addMod rely on. The upper half must be written before w[j] is
                // overwritten.
                const std::int32_t t = fromSigned(montgomeryReduce(z * w[j + len]));
                w[j + len] = subMod(w[j], t);
                w[j] = addMod(w[j], t);
            }
        }
    }
}

// Takes values out of multiplySum back: its R^-1 is cancelled by the last scaling.
void inverseNtt(Poly& w)
{
    if (useAvx2()) {
        inverseNttAvx2(w);
        return;
    }
    // Undoes the layers of ntt in reverse, so the table is read backwards, from entry 255 down to
    // 1. The zetas are the negated ones because the butterfly subtracts the upper half from the
    // lower.
    int m = 256;
    for (int len = 1; len < 256; len *= 2) {
        for (int start = 0; start < 256; start += 2 * len) {
            const std::int64_t z = dsaTables.minusZetasMontgomery[--m];
            for (int j = start; j < start + len; ++j) {
                const std::int32_t t = w[j];
                w[j] = addMod(t, w[j + len]);
                w[j + len] = fromSigned(montgomeryReduce(z * subMod(t, w[j + len])));
            }
        }
    }
    for (auto& coefficient : w)
        coefficient = fromSigned(montgomeryReduce(std::int64_t { inverseScale } * coefficient));
}

// out = the sum of a[i] b[i] in the NTT domain, times R^-1: every product goes through the inverse
// NTT, which takes the factor back.
void multiplySum(Poly& out, const Poly* a, const Poly* b, int count)
{
    if (useAvx2()) {
        multiplySumAvx2(out, a, b, count);
        return;
    }
    // Each product is reduced and brought to [0, q) before it is added, so the sum cannot overflow
    // for any count. A count of zero gives the zero polynomial.
    for (int n = 0; n < 256; ++n) {
        std::int32_t sum = 0;
        for (int i = 0; i < count; ++i)
            sum = addMod(sum, fromSigned(montgomeryReduce(std::int64_t { a[i][n] } * b[i][n])));
        out[n] = sum;
    }
}

template <typename Vector> void nttAll(Vector& v)
{
    for (auto& poly : v)
        ntt(poly);
}

// |value| without a branch on its sign.
inline std::int32_t magnitude(std::int32_t value)
{
    // The arithmetic shift gives 0 or -1. For -5 the xor gives 4, and subtracting -1 gives 5.
    const std::int32_t sign = value >> 31;
    return (value ^ sign) - sign;
}

// Whether any coefficient's centered magnitude reaches the bound. Every coefficient is looked at, so
// the time says nothing about which one or its sign.
bool reachesBound(const Poly& f, std::int32_t bound)
{
    // Results are gathered with OR and there is no early exit. A magnitude equal to the bound
    // already counts as reaching it.
    std::int32_t reached = 0;
    for (std::int32_t x : f)
        reached |= static_cast<std::int32_t>(magnitude(centered(x)) >= bound);
    return reached != 0;
}

// Packs `bits`-bit values taken from f by `value(coefficient)`. Widths whose groups fill whole bytes
// within 64 bits (4, 10, 20) go a group at a time with fixed loop counts; 13 goes bit by bit.
template <int bits, typename Value> void pack(const Poly& f, std::uint8_t* out, Value value)
{
    // Smallest number of values that ends on a byte boundary: 2 for 4 bits, 4 for 10 bits, 2 for
    // 20 bits. For 13 bits it is 8 values or 104 bits, too many for the accumulator, so the other
    // branch takes over.
    constexpr int group = std::lcm(bits, 8) / bits;
    if constexpr (group * bits <= 64) {
        constexpr int groupBytes = group * bits / 8;
        for (int i = 0; i < 256; i += group, out += groupBytes) {
            std::uint64_t acc = 0;
            // Values must be non-negative and fit in `bits` bits. A larger or negative one would
            // spill into its neighbours, which is why callers shift signed ranges up from zero
            // first.
            for (int j = 0; j < group; ++j)
                acc |= static_cast<std::uint64_t>(value(f[i + j])) << (bits * j);
            for (int byte = 0; byte < groupBytes; ++byte)
                out[byte] = static_cast<std::uint8_t>(acc >> (8 * byte));
        }
    } else {
        // At most 7 bits are left over between values, so the accumulator never holds more than
        // 20. In total 256 * 13 bits make exactly 416 bytes, so nothing remains to flush after the
        // loop.
        std::uint64_t acc = 0;
        int filled = 0;
        for (int i = 0; i < 256; ++i) {
            acc |= static_cast<std::uint64_t>(value(f[i])) << filled;
            for (filled += bits; filled >= 8; filled -= 8, acc >>= 8)
                *out++ = static_cast<std::uint8_t>(acc);
        }
    }
}

// Unpacks `bits`-bit values v into coefficients `coefficient(v)`.
template <int bits, typename Coefficient> void unpack(const std::uint8_t* in, Poly& f, Coefficient coefficient)
{
    constexpr std::uint64_t mask = (std::uint64_t { 1 } << bits) - 1;
    constexpr int group = std::lcm(bits, 8) / bits;
    if constexpr (group * bits <= 64) {
        constexpr int groupBytes = group * bits / 8;
        for (int i = 0; i < 256; i += group, in += groupBytes) {
            std::uint64_t acc = 0;
            for (int byte = 0; byte < groupBytes; ++byte)
                acc |= static_cast<std::uint64_t>(in[byte]) << (8 * byte);
            for (int j = 0; j < group; ++j)
                f[i + j] = coefficient(static_cast<std::int32_t>((acc >> (bits * j)) & mask));
        }
    } else {
        std::uint64_t acc = 0;
        int filled = 0;
        for (int i = 0; i < 256; ++i) {
            // Bytes are fetched only while fewer than `bits` bits are at hand, so the read ends
            // exactly at the last packed byte.
            for (; filled < bits; filled += 8)
                acc |= static_cast<std::uint64_t>(*in++) << filled;
            f[i] = coefficient(static_cast<std::int32_t>(acc & mask));
            acc >>= bits;
            filled -= bits;
        }
    }
}

// RejNTTPoly for the whole matrix, four entries at a time: A[r][s] from SHAKE128(rho || s || r).
void expandA(const std::uint8_t* rho, Matrix& a)
{
    // There are 30 entries in row order, so the last group fills only two lanes. Entry 7 is row 1,
    // column 2, and its index is 0x0102: column in the low byte, row in the high byte.
    for (int first = 0; first < k * l; first += 4) {
        const int used = std::min(4, k * l - first);
        std::array<std::uint16_t, 4> indices {};
        for (int lane = 0; lane < used; ++lane)
            indices[lane] = static_cast<std::uint16_t>((first + lane) % l | ((first + lane) / l) << 8);
        // The counts live outside the callback because a lane may need several calls, and each
        // call carries on where the last one stopped.
        int counts[4] = {};
        keccak::squeezeUntilX4(keccak::shake128Rate, Bytes(rho, 32), indices, 2, used, 5,
            [&](int lane, const std::uint8_t* bytes, std::size_t length) {
                Poly& poly = a[(first + lane) / l][(first + lane) % l];
                int& count = counts[lane];
                if (useAvx2()) {
                    count = acceptBelowQAvx2(bytes, length, poly, count);
                    return count == 256;
                }
                for (std::size_t pos = 0; pos + 3 <= length && count < 256; pos += 3) {
                    // Three bytes make a 23-bit candidate once the top bit is cleared. Values of q
                    // or more are dropped rather than reduced, which keeps the distribution
                    // uniform. SHAKE128 blocks are 168 bytes, a multiple of three, so no candidate
                    // straddles two blocks.
                    const std::int32_t z = bytes[pos] | (bytes[pos + 1] << 8) | ((bytes[pos + 2] & 0x7f) << 16);
                    if (z < q)
                        poly[count++] = z;
                }
                return count == 256;
            });
    }
}

// RejBoundedPoly for eta = 4, for s1 and s2 at once: entry r from SHAKE256(rho' || r), r as two bytes.
void expandS(const std::uint8_t* rhoPrime, PolyVec<l + k>& s)
{
    // Without branches on the secret values: every candidate is written, and only an accepted one
    // advances the count. Two slots of slack take the writes past the end.
    std::array<std::array<std::int32_t, 258>, 4> candidates;
    for (int first = 0; first < l + k; first += 4) {
        const int used = std::min(4, l + k - first);
        std::array<std::uint16_t, 4> indices {};
        for (int lane = 0; lane < used; ++lane)
            indices[lane] = static_cast<std::uint16_t>(first + lane);
        int counts[4] = {};
        keccak::squeezeUntilX4(keccak::shake256Rate, Bytes(rhoPrime, 64), indices, 2, used, 2,
            [&](int lane, const std::uint8_t* bytes, std::size_t length) {
                int& j = counts[lane];
                // j is at most 255 when a byte is taken, so its two writes land at 255 and 256 at
                // worst, and j can end at 257. That is why the test below is >= and exactly 256
                // values are copied out.
                for (std::size_t pos = 0; pos < length && j < 256; ++pos) {
                    const std::int32_t z0 = bytes[pos] & 0x0f, z1 = bytes[pos] >> 4;
                    candidates[lane][j] = fromSigned(eta - z0);
                    // Nibbles 0 to 8 map to 4 down to -4. For 9 to 15 the count stays put, and the
                    // next candidate overwrites the slot.
                    j += z0 < 9;
                    candidates[lane][j] = fromSigned(eta - z1);
                    j += z1 < 9;
                }
                return j >= 256;
            });
        // Entries 0 to 4 are s1 and 5 to 10 are s2, the order keypairFromSeed splits them in.
        // Lanes beyond `used` hold nothing and are not read.
        for (int lane = 0; lane < used; ++lane)
            std::copy_n(candidates[lane].begin(), 256, s[first + lane].begin());
    }
    wipe(candidates.data(), sizeof candidates);
}

// ExpandMask: y[r] from SHAKE256(rho'' || kappa + r), 640 bytes of 20-bit values each.
void expandMask(const std::uint8_t* rhoSecond, std::uint16_t kappa, PolyVec<l>& y)
{
    for (int first = 0; first < l; first += 4) {
        const int used = std::min(4, l - first);
        std::array<std::uint16_t, 4> indices {};
        // Each polynomial has its own index, so the signing loop must advance kappa by l for every
        // attempt. A repeated index under the same rhoSecond would repeat a mask.
        for (int lane = 0; lane < used; ++lane)
            indices[lane] = static_cast<std::uint16_t>(kappa + first + lane);
        keccak::squeezeUntilX4(keccak::shake256Rate, Bytes(rhoSecond, 64), indices, 2, used, 5,
            [&](int lane, const std::uint8_t* bytes, std::size_t) {
                // The 20-bit values map to (-gamma1, gamma1]: 0 gives gamma1 and 2^20 - 1 gives
                // -gamma1 + 1. No value is rejected, so one call finishes the lane; the length is
                // not looked at, and that call must supply all 640 bytes.
                unpack<20>(bytes, y[first + lane], [](std::int32_t v) { return fromSigned(gamma1 - v); });
                return true;
            });
    }
}

// SHAKE256 of the challenge, read a byte at a time.
// The challenge while it is sampled, a byte a coefficient: 0, 1 for +1 and 2 for -1, so that a scan of all
// 256 takes few vector steps.
using BallCodes = std::array<std::uint8_t, 256>;

// 0 to 255, so that positions are compared a byte with a byte.
constexpr BallCodes ballPositions = [] {
    BallCodes positions {};
    for (int n = 0; n < 256; ++n)
        positions[n] = static_cast<std::uint8_t>(n);
    return positions;
}();

// Places one coefficient when byte j is at most i: c[i] takes c[j] and c[j] the sign, as rejection
// sampling does. Every coefficient is visited whether the byte places one or not, so neither the time
// nor the addresses touched say which bytes of a rejected iteration's challenge were used.
void placeIfBelow(BallCodes& codes, std::uint32_t& i, std::uint64_t& signs, std::uint8_t j)
{
    // Once i reaches 256 nothing more can be placed, so the bytes left in a block pass through
    // without effect.
    const std::uint32_t place = (j <= i) & (i < 256);
    const auto placeMask = static_cast<std::uint8_t>(-place);
    const auto sign = static_cast<std::uint8_t>(1 + (signs & 1));
    const auto at = static_cast<std::uint8_t>(i); // wraps only at 256, when nothing is placed
    std::uint8_t moved = 0;
    // Reads codes[j] by scanning: the mask is 0xff at position j and 0 elsewhere.
    for (int n = 0; n < 256; ++n)
        moved |= codes[n] & static_cast<std::uint8_t>(-(ballPositions[n] == j));
    for (int n = 0; n < 256; ++n) {
        const auto atJ = static_cast<std::uint8_t>(placeMask & -(ballPositions[n] == j));
        // When j equals i both masks would hit the same entry; the sign must win there, so atJ is
        // taken out of atI.
        const auto atI = static_cast<std::uint8_t>(placeMask & -(ballPositions[n] == at) & ~atJ);
        codes[n] = static_cast<std::uint8_t>((codes[n] & ~(atJ | atI)) | (sign & atJ) | (moved & atI));
    }
    // A sign bit is used up only when a coefficient is placed, so rejected bytes leave the next
    // sign unchanged.
    signs >>= place;
    i += place;
}

// Every byte of a squeezed block goes through placeIfBelow. The 128 bytes of the first block fail to place
// all tau coefficients with a probability below 2^-80; only then does the loop draw another.
void sampleInBall(const std::uint8_t* challenge, Poly& c)
{
    BallCodes codes {};
    keccak::Xof xof(keccak::shake256Rate, { Bytes(challenge, challengeBytes) });
    std::uint8_t block[keccak::shake256Rate];
    xof.squeezeBlocks(block, 1);
    std::uint64_t signs = 0;
    // The first 8 bytes, little-endian, hold the sign bits: 64 of them, of which tau = 49 are
    // used.
    for (int n = 0; n < 8; ++n)
        signs |= static_cast<std::uint64_t>(block[n]) << (8 * n);
    // Starting at 207 and adding one per placement leaves exactly tau nonzero coefficients when i
    // reaches 256.
    std::uint32_t i = 256 - tau;
    // Only the first block begins with sign bytes, so later blocks are read from byte 0.
    for (std::size_t first = 8;; first = 0) {
        for (std::size_t n = first; n < sizeof block; ++n)
            placeIfBelow(codes, i, signs, block[n]);
        if (i == 256)
            break;
        xof.squeezeBlocks(block, 1);
    }
    // Code 1 gives 1 and code 2 gives q - 1, which is -1 mod q.
    for (int n = 0; n < 256; ++n)
        c[n] = static_cast<std::int32_t>(codes[n] & 1) | ((q - 1) & -static_cast<std::int32_t>(codes[n] >> 1));
    wipe(block, sizeof block);
    wipe(codes.data(), codes.size());
}

struct Decomposed
{
    std::int32_t high;
    std::int32_t low; // centered
};

// Without branches: during signing r depends on the secret key. For r in [0, q): r = high 2 gamma2 + low
// with low in (-gamma2, gamma2].
Decomposed decompose(std::int32_t r)
{
    // Rounds so that a remainder of exactly gamma2 stays with the lower part: r = 261888 gives (0,
    // 261888), while r = 261889 gives (1, -261887).
    const std::uint32_t high = (static_cast<std::uint32_t>(r) + gamma2 - 1) / (2 * gamma2);
    const std::int32_t low = r - static_cast<std::int32_t>(high) * 2 * gamma2;
    // r - low = q - 1 wraps to the high part 0, with the low part one less.
    const std::int32_t wraps = -static_cast<std::int32_t>(high == 16);
    // High part 16 stands for q - 1, which is -1 mod q, so it becomes 0 and the -1 moves into low.
    // For r = q - 1 the result is (0, -1). High parts therefore always fit in 4 bits.
    return { static_cast<std::int32_t>(high) & ~wraps, low + wraps };
}

// Recovers the signer's high part from a value that is slightly off. The sign of low tells which
// neighbour is nearer, and the step wraps modulo 16: r = 0 with a hint has low 0 and gives 15.
std::int32_t useHint(bool hint, std::int32_t r)
{
    const Decomposed parts = decompose(r);
    if (!hint)
        return parts.high;
    return parts.low > 0 ? (parts.high + 1) & 15 : (parts.high + 15) & 15;
}

// Signer and verifier both hash this encoding, so the two must produce identical bytes for the
// challenges to match.
void encodeW1(const PolyVec<k>& w1, std::uint8_t* out)
{
    for (int i = 0; i < k; ++i)
        pack<4>(w1[i], out + i * w1PolyBytes, [](std::int32_t v) { return v; });
}

void encodePublicKey(const std::uint8_t* rho, const PolyVec<k>& t1, std::uint8_t* publicKey)
{
    std::memcpy(publicKey, rho, 32);
    for (int i = 0; i < k; ++i)
        pack<10>(t1[i], publicKey + 32 + i * t1PolyBytes, [](std::int32_t v) { return v; });
}

// Secret key layout: rho (32), key (32), tr (64), then s1 at 128, s2 at 768 and t0 at 1536, ending
// at 4032 bytes.
constexpr std::size_t s1Offset = 128;
constexpr std::size_t s2Offset = s1Offset + l * etaPolyBytes;
constexpr std::size_t t0Offset = s2Offset + k * etaPolyBytes;

// Maps -4 to 4 onto 8 down to 0, so the packed value is never negative; unpackEta is the inverse.
std::int32_t packEta(std::int32_t v)
{
    return eta - centered(v);
}
std::int32_t unpackEta(std::int32_t v)
{
    return fromSigned(eta - v);
}
// t0 lies in (-4096, 4096], so 4096 - t0 lies in [0, 8191] and fits in 13 bits.
std::int32_t packT0(std::int32_t v)
{
    return (1 << (d - 1)) - centered(v);
}
std::int32_t unpackT0(std::int32_t v)
{
    return fromSigned((1 << (d - 1)) - v);
}

// HintBitUnpack; false for any encoding the standard rejects.
bool decodeHint(const std::uint8_t* y, PolyVec<k>& h)
{
    // The first omega bytes list positions row after row, and the last k bytes give the running
    // end of each row. Ends 2, 2, 5 mean two positions in row 0, none in row 1 and three in row 2.
    int index = 0;
    for (int i = 0; i < k; ++i) {
        h[i].fill(0);
        const int end = y[omega + i];
        if (end < index || end > omega)
            return false;
        const int first = index;
        for (; index < end; ++index) {
            // Positions must rise strictly within a row, and unused slots must be zero. Together
            // these leave one accepted encoding per hint, so a signature cannot be altered by
            // reordering its hint.
            if (index > first && y[index - 1] >= y[index])
                return false;
            h[i][y[index]] = 1;
        }
    }
    for (int i = index; i < omega; ++i)
        if (y[i] != 0)
            return false;
    return true;
}

// Working memory of one signing call, kept in a single heap block so that one wipe at the end
// covers the keys, masks and intermediate values.
struct SigningState
{
    std::uint8_t rho[32];
    std::uint8_t key[32];
    std::uint8_t tr[64];
    std::uint8_t mu[64];
    std::uint8_t rhoSecond[64];
    PolyVec<l> s1;
    PolyVec<k> s2;
    PolyVec<k> t0;
    PolyVec<l> y;
    PolyVec<l> z;
    PolyVec<k> w;
    PolyVec<k> w1;
    PolyVec<k> r;
    PolyVec<k> ct0;
    PolyVec<k> hint;
    Poly c;
    Poly product;
    Matrix a;
};

} // namespace

void keypairFromSeed(const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey)
{
    const std::uint8_t dimensions[2] = { k, l };
    std::uint8_t expanded[128];
    // The two dimension bytes go into the hash, so the same seed expands differently for another
    // parameter set.
    shake256({ Bytes(seed, seedBytes), Bytes(dimensions, 2) }, expanded);
    const std::uint8_t* rho = expanded;
    const std::uint8_t* rhoPrime = expanded + 32;
    const std::uint8_t* key = expanded + 96;

    auto a = std::make_unique<Matrix>();
    expandA(rho, *a);
    // s1 then s2
    PolyVec<l + k> secrets;
    expandS(rhoPrime, secrets);
    const Poly* s1 = secrets.data();
    const Poly* s2 = secrets.data() + l;

    PolyVec<l> s1Hat;
    std::copy_n(s1, l, s1Hat.begin());
    nttAll(s1Hat);
    PolyVec<k> t1, t0;
    Poly t;
    for (int i = 0; i < k; ++i) {
        multiplySum(t, (*a)[i].data(), s1Hat.data(), l);
        inverseNtt(t);
        for (int n = 0; n < 256; ++n) {
            const std::int32_t value = addMod(t[n], s2[i][n]);
            // Splits value into t1 2^13 + t0 with t0 in (-4096, 4096]. For 12288 low is 4096 and
            // t1 is 1; for 12289 low is 4097, becomes -4095, and t1 is 2. The largest t1 is 1023,
            // which fits the 10 packed bits.
            std::int32_t low = value & ((1 << d) - 1);
            low -= (1 << d) & -static_cast<std::int32_t>(low > (1 << (d - 1)));
            t1[i][n] = (value - low) >> d;
            t0[i][n] = fromSigned(low);
        }
    }
    encodePublicKey(rho, t1, publicKey);

    std::memcpy(secretKey, rho, 32);
    std::memcpy(secretKey + 32, key, 32);
    // Hashes the finished public key, so encodePublicKey must have run before this.
    shake256({ Bytes(publicKey, publicKeyBytes) }, std::span(secretKey + 64, 64));
    for (int i = 0; i < l; ++i)
        pack<4>(s1[i], secretKey + s1Offset + i * etaPolyBytes, packEta);
    for (int i = 0; i < k; ++i)
        pack<4>(s2[i], secretKey + s2Offset + i * etaPolyBytes, packEta);
    for (int i = 0; i < k; ++i)
        pack<13>(t0[i], secretKey + t0Offset + i * t0PolyBytes, packT0);

    wipe(expanded, sizeof expanded);
    wipe(&secrets, sizeof secrets);
    wipe(&s1Hat, sizeof s1Hat);
    wipe(&t0, sizeof t0);
    wipe(&t, sizeof t);
}

bool signWithRandomness(std::uint8_t* signature, const std::uint8_t* message, std::size_t messageLength,
    const std::uint8_t* context, std::size_t contextLength, const std::uint8_t* secretKey,
    const std::uint8_t* randomness)
{
    // The length goes into a single prefix byte below, so it must not exceed 255.
    if (contextLength > maxContextBytes)
        return false;
    auto state = std::make_unique<SigningState>();
    SigningState& s = *state;
    std::memcpy(s.rho, secretKey, 32);
    std::memcpy(s.key, secretKey + 32, 32);
    std::memcpy(s.tr, secretKey + 64, 64);
    for (int i = 0; i < l; ++i)
        unpack<4>(secretKey + s1Offset + i * etaPolyBytes, s.s1[i], unpackEta);
    for (int i = 0; i < k; ++i)
        unpack<4>(secretKey + s2Offset + i * etaPolyBytes, s.s2[i], unpackEta);
    for (int i = 0; i < k; ++i)
        unpack<13>(secretKey + t0Offset + i * t0PolyBytes, s.t0[i], unpackT0);
    nttAll(s.s1);
    nttAll(s.s2);
    nttAll(s.t0);
    expandA(s.rho, s.a);

    // M' = 0 || |ctx| || ctx || M
    const std::uint8_t prefix[2] = { 0, static_cast<std::uint8_t>(contextLength) };
    shake256({ Bytes(s.tr, 64), Bytes(prefix, 2), Bytes(context, contextLength), Bytes(message, messageLength) }, s.mu);
    shake256({ Bytes(s.key, 32), Bytes(randomness, randomnessBytes), Bytes(s.mu, 64) }, s.rhoSecond);

    std::uint8_t w1Encoded[k * w1PolyBytes];
    std::uint8_t challenge[challengeBytes];
    for (std::uint32_t kappa = 0;; kappa += l) {
        expandMask(s.rhoSecond, static_cast<std::uint16_t>(kappa), s.y);
        // z serves as scratch for the transformed mask here; y itself is kept untransformed, to be
        // added to c s1 later.
        s.z = s.y;
        nttAll(s.z);
        for (int i = 0; i < k; ++i) {
            multiplySum(s.w[i], s.a[i].data(), s.z.data(), l);
            inverseNtt(s.w[i]);
            for (int n = 0; n < 256; ++n)
                s.w1[i][n] = decompose(s.w[i][n]).high;
        }
        encodeW1(s.w1, w1Encoded);
        shake256({ Bytes(s.mu, 64), Bytes(w1Encoded, sizeof w1Encoded) }, challenge);
        sampleInBall(challenge, s.c);
        ntt(s.c);

        bool rejected = false;
        for (int i = 0; i < l && !rejected; ++i) {
            multiplySum(s.product, &s.c, &s.s1[i], 1);
            inverseNtt(s.product);
            for (int n = 0; n < 256; ++n)
                s.z[i][n] = addMod(s.y[i][n], s.product[n]);
            // A z this large could reveal something of s1, so the whole attempt is thrown away and
            // a new mask is drawn.
            rejected = reachesBound(s.z[i], gamma1 - beta);
        }
        std::int32_t lowReached = 0;
        for (int i = 0; i < k && !rejected; ++i) {
            multiplySum(s.product, &s.c, &s.s2[i], 1);
            inverseNtt(s.product);
            for (int n = 0; n < 256; ++n) {
                s.r[i][n] = subMod(s.w[i][n], s.product[n]);
                // With the low part of w - c s2 below gamma2 - beta, adding c s2 back cannot
                // change the high bits. The verifier, who can only get near w - c s2, therefore
                // still arrives at w1.
                lowReached |= static_cast<std::int32_t>(magnitude(decompose(s.r[i][n]).low) >= gamma2 - beta);
            }
            rejected = lowReached != 0;
        }
        int hintCount = 0;
        for (int i = 0; i < k && !rejected; ++i) {
            multiplySum(s.ct0[i], &s.c, &s.t0[i], 1);
            inverseNtt(s.ct0[i]);
            rejected = reachesBound(s.ct0[i], gamma2);
            for (int n = 0; n < 256; ++n) {
                // MakeHint(-ct0, w - cs2 + ct0): does adding ct0 change the high bits of w - cs2?
                const std::int32_t withT0 = addMod(s.r[i][n], s.ct0[i][n]);
                s.hint[i][n] = decompose(withT0).high != decompose(s.r[i][n]).high;
                hintCount += s.hint[i][n];
            }
        }
        // `continue` runs kappa += l, so the retry gets new masks. Past this point every row of z
        // and hint comes from this attempt, since a skipped row implies a rejection.
        if (rejected || hintCount > omega)
            continue;

        std::memcpy(signature, challenge, challengeBytes);
        for (int i = 0; i < l; ++i)
            pack<20>(s.z[i], signature + challengeBytes + i * zPolyBytes,
                [](std::int32_t v) { return gamma1 - centered(v); });
        std::uint8_t* hint = signature + challengeBytes + l * zPolyBytes;
        // Unused position slots must be zero or decodeHint refuses the signature. The check on
        // hintCount keeps index at 55 or less, so positions cannot run into the k end bytes.
        std::memset(hint, 0, omega + k);
        int index = 0;
        for (int i = 0; i < k; ++i) {
            for (int n = 0; n < 256; ++n)
                if (s.hint[i][n])
                    hint[index++] = static_cast<std::uint8_t>(n);
            hint[omega + i] = static_cast<std::uint8_t>(index);
        }
        break;
    }
    wipe(&s, sizeof s);
    return true;
}

bool verify(const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* context,
    std::size_t contextLength, const std::uint8_t* signature, std::size_t signatureLength,
    const std::uint8_t* publicKey)
{
    if (signatureLength != signatureBytes || contextLength > maxContextBytes)
        return false;
    PolyVec<l> z;
    for (int i = 0; i < l; ++i) {
        unpack<20>(
            signature + challengeBytes + i * zPolyBytes, z[i], [](std::int32_t v) { return fromSigned(gamma1 - v); });
        // The same bound as in signing, so an honest signature always passes; oversized responses
        // are refused before any hashing.
        if (reachesBound(z[i], gamma1 - beta))
            return false;
    }
    PolyVec<k> hint;
    if (!decodeHint(signature + challengeBytes + l * zPolyBytes, hint))
        return false;

    auto a = std::make_unique<Matrix>();
    expandA(publicKey, *a);
    std::uint8_t tr[64];
    shake256({ Bytes(publicKey, publicKeyBytes) }, tr);
    std::uint8_t mu[64];
    const std::uint8_t prefix[2] = { 0, static_cast<std::uint8_t>(contextLength) };
    shake256({ Bytes(tr, 64), Bytes(prefix, 2), Bytes(context, contextLength), Bytes(message, messageLength) }, mu);

    Poly c;
    sampleInBall(signature, c);
    ntt(c);
    nttAll(z);
    PolyVec<k> w1;
    for (int i = 0; i < k; ++i) {
        Poly w;
        multiplySum(w, (*a)[i].data(), z.data(), l);
        Poly t1;
        // t1 is at most 1023, and 1023 * 2^13 = q - 1, so the shifted value is already in [0, q).
        unpack<10>(publicKey + 32 + i * t1PolyBytes, t1, [](std::int32_t v) { return v << d; });
        ntt(t1);
        Poly ct1;
        multiplySum(ct1, &c, &t1, 1);
        // Both terms carry the same R^-1 from multiplySum, so they can be subtracted before the
        // transform, and one inverseNtt per row is enough.
        for (int n = 0; n < 256; ++n)
            w[n] = subMod(w[n], ct1[n]);
        inverseNtt(w);
        // w is now A z - c t1 2^13, which equals w - c s2 + c t0 in the signer's terms. The hint
        // undoes the effect of c t0 on the high bits.
        for (int n = 0; n < 256; ++n)
            w1[i][n] = useHint(hint[i][n] != 0, w[n]);
    }
    std::uint8_t w1Encoded[k * w1PolyBytes];
    encodeW1(w1, w1Encoded);
    std::uint8_t challenge[challengeBytes];
    shake256({ Bytes(mu, 64), Bytes(w1Encoded, sizeof w1Encoded) }, challenge);
    return equalInConstantTime(challenge, signature, challengeBytes);
}

// When no randomness can be had, both output buffers are left untouched.
bool keypair(std::uint8_t* publicKey, std::uint8_t* secretKey)
{
    std::uint8_t seed[seedBytes];
    const bool ok = randomBytes(seed);
    if (ok)
        keypairFromSeed(seed, publicKey, secretKey);
    wipe(seed, sizeof seed);
    return ok;
}

bool sign(std::uint8_t* signature, const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* context,
    std::size_t contextLength, const std::uint8_t* secretKey)
{
    std::uint8_t randomness[randomnessBytes];
    // Signing is skipped when the random bytes fail, so the signature buffer is then not written.
    // The randomness is wiped on every path.
    const bool ok = randomBytes(randomness)
        && signWithRandomness(signature, message, messageLength, context, contextLength, secretKey, randomness);
    wipe(randomness, sizeof randomness);
    return ok;
}

} // namespace zarvo::pqc::mldsa
