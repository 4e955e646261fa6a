#include "ZarvoPQC/MLKEM.h"

#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/Hash.h"
#include "ZarvoPQC/Keccak.h"
#include "ZarvoPQC/MLKEMArithmetic.h"
#include "ZarvoPQC/Path.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace zarvo::pqc::mlkem {

namespace {

constexpr std::size_t polyBytes = 384; // 256 coefficients of 12 bits

// Branch-free arithmetic: coefficients can be secret.
inline std::uint16_t addMod(std::uint32_t a, std::uint32_t b)
{
    std::int32_t r = static_cast<std::int32_t>(a + b) - static_cast<std::int32_t>(q);
    r += (r >> 31) & static_cast<std::int32_t>(q);
    return static_cast<std::uint16_t>(r);
}

inline std::uint16_t subMod(std::uint32_t a, std::uint32_t b)
{
    std::int32_t r = static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b);
    r += (r >> 31) & static_cast<std::int32_t>(q);
    return static_cast<std::uint16_t>(r);
}

// The NTT's arithmetic in 16-bit lanes, so the compiler can handle eight coefficients at once.
inline std::int16_t add16(std::int16_t a, std::int16_t b)
{
    const auto r = static_cast<std::int16_t>(a + b - static_cast<std::int16_t>(q));
    return static_cast<std::int16_t>(r + ((r >> 15) & static_cast<std::int16_t>(q)));
}

inline std::int16_t sub16(std::int16_t a, std::int16_t b)
{
    const auto r = static_cast<std::int16_t>(a - b);
    return static_cast<std::int16_t>(r + ((r >> 15) & static_cast<std::int16_t>(q)));
}

inline std::int16_t mulHigh16(std::int16_t a, std::int16_t b)
{
    return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}

// a * zeta mod q for a zeta given times 2^16 (Montgomery form): the low halves of a * zeta and of
// t * q cancel, so only the high halves are subtracted.
inline std::int16_t mulZeta(std::int16_t a, std::int16_t zetaMontgomery)
{
    constexpr std::int16_t qInverse = -3327; // q^-1 mod 2^16
    const auto t = static_cast<std::int16_t>(static_cast<std::int16_t>(a * zetaMontgomery) * qInverse);
    const auto r = static_cast<std::int16_t>(mulHigh16(a, zetaMontgomery) - mulHigh16(t, static_cast<std::int16_t>(q)));
    return static_cast<std::int16_t>(r + ((r >> 15) & static_cast<std::int16_t>(q)));
}

void ntt(Poly& poly)
{
    if (useAvx2()) {
        nttAvx2(poly);
        return;
    }
    auto* f = reinterpret_cast<std::int16_t*>(poly.data());
    int i = 1;
    for (int len = 128; len >= 2; len /= 2) {
        for (int start = 0; start < 256; start += 2 * len) {
            const std::int16_t zeta = kemTables.zetasMontgomery[i++];
            for (int j = start; j < start + len; ++j) {
                const std::int16_t t = mulZeta(f[j + len], zeta);
                f[j + len] = sub16(f[j], t);
                f[j] = add16(f[j], t);
            }
        }
    }
}

void inverseNtt(Poly& poly)
{
    if (useAvx2()) {
        inverseNttAvx2(poly);
        return;
    }
    auto* f = reinterpret_cast<std::int16_t*>(poly.data());
    int i = 127;
    for (int len = 2; len <= 128; len *= 2) {
        for (int start = 0; start < 256; start += 2 * len) {
            const std::int16_t zeta = kemTables.zetasMontgomery[i--];
            for (int j = start; j < start + len; ++j) {
                const std::int16_t t = f[j];
                f[j] = add16(t, f[j + len]);
                f[j + len] = mulZeta(sub16(f[j + len], t), zeta);
            }
        }
    }
    for (int j = 0; j < 256; ++j)
        f[j] = mulZeta(f[j], inverseScale);
}

// From a sum of products below q 2^15 in magnitude to its residue in [0, q).
inline std::uint16_t reduceProducts(std::int32_t sum)
{
    const std::int16_t r = montgomeryReduce(std::int32_t { montgomeryReduce(sum) } * rSquared);
    return static_cast<std::uint16_t>(r + ((r >> 15) & static_cast<std::int16_t>(q)));
}

// out = the sum of a[j] b[j] in the NTT domain (pairs of coefficients are degree-one polynomials).
void multiplySum(Poly& out, const Poly* a, const Poly* b, int count)
{
    if (useAvx2()) {
        multiplySumAvx2(out, a, b, count);
        return;
    }
    for (int i = 0; i < 128; ++i) {
        std::int32_t c0 = 0, c1 = 0;
        for (int j = 0; j < count; ++j) {
            const std::int32_t a0 = a[j][2 * i], a1 = a[j][2 * i + 1], b0 = b[j][2 * i], b1 = b[j][2 * i + 1];
            const std::int32_t a1Gamma = montgomeryReduce(a1 * kemTables.gammasMontgomery[i]);
            c0 += a0 * b0 + a1Gamma * b1;
            c1 += a0 * b1 + a1 * b0;
        }
        out[2 * i] = reduceProducts(c0);
        out[2 * i + 1] = reduceProducts(c1);
    }
}

void addTo(Poly& acc, const Poly& other)
{
    for (int i = 0; i < 256; ++i)
        acc[i] = addMod(acc[i], other[i]);
}

// d-bit values in groups that fill whole bytes (two of 12 bits in three bytes, four of 10 in five),
// so that every loop has a fixed count; 11 bits, whose group would pass 64 bits, go bit by bit.
template <int d> constexpr int bytesGroup = std::lcm(d, 8) / d;

template <int d> void byteEncode(const Poly& f, std::uint8_t* out)
{
    if constexpr (d == 11) {
        std::uint64_t acc = 0;
        int bits = 0;
        for (int i = 0; i < 256; ++i) {
            acc |= static_cast<std::uint64_t>(f[i]) << bits;
            for (bits += d; bits >= 8; bits -= 8, acc >>= 8)
                *out++ = static_cast<std::uint8_t>(acc);
        }
    } else {
        constexpr int group = bytesGroup<d>;
        constexpr int groupBytes = group * d / 8;
        for (int i = 0; i < 256; i += group, out += groupBytes) {
            std::uint64_t acc = 0;
            for (int j = 0; j < group; ++j)
                acc |= static_cast<std::uint64_t>(f[i + j]) << (d * j);
            for (int b = 0; b < groupBytes; ++b)
                out[b] = static_cast<std::uint8_t>(acc >> (8 * b));
        }
    }
}

// For d = 12 the values are reduced modulo q, as the standard's decoding does.
template <int d> void byteDecode(const std::uint8_t* in, Poly& f)
{
    constexpr std::uint64_t mask = (1u << d) - 1;
    if constexpr (d == 11) {
        std::uint64_t acc = 0;
        int bits = 0;
        for (int i = 0; i < 256; ++i) {
            for (; bits < d; bits += 8)
                acc |= static_cast<std::uint64_t>(*in++) << bits;
            f[i] = static_cast<std::uint16_t>(acc & mask);
            acc >>= d;
            bits -= d;
        }
    } else {
        constexpr int group = bytesGroup<d>;
        constexpr int groupBytes = group * d / 8;
        for (int i = 0; i < 256; i += group, in += groupBytes) {
            std::uint64_t acc = 0;
            for (int b = 0; b < groupBytes; ++b)
                acc |= static_cast<std::uint64_t>(in[b]) << (8 * b);
            for (int j = 0; j < group; ++j) {
                auto value = static_cast<std::uint16_t>((acc >> (d * j)) & mask);
                if constexpr (d == 12)
                    value = static_cast<std::uint16_t>(value - (q & -static_cast<std::uint32_t>(value >= q)));
                f[i + j] = value;
            }
        }
    }
}

template <int d> void compress(Poly& f)
{
    for (auto& x : f)
        x = static_cast<std::uint16_t>((((static_cast<std::uint32_t>(x) << d) + q / 2) / q) & ((1u << d) - 1));
}

template <int d> void decompress(Poly& f)
{
    for (auto& y : f)
        y = static_cast<std::uint16_t>((static_cast<std::uint32_t>(y) * q + (1u << (d - 1))) >> d);
}

// Room for 256 values and one more: a candidate is always written and counted only when accepted,
// which spares the processor a branch it cannot predict.
using Candidates = std::array<std::uint16_t, 257>;

// Appends the 12-bit values below q found in the bytes; answers the new count (256 or more: done).
int acceptBelowQ(const std::uint8_t* bytes, std::size_t length, Candidates& values, int count)
{
    if (useAvx2())
        return acceptBelowQAvx2(bytes, length, values.data(), count);
    for (std::size_t pos = 0; pos + 3 <= length && count < 256; pos += 3) {
        const std::uint32_t d1 = bytes[pos] | ((bytes[pos + 1] & 0x0f) << 8);
        const std::uint32_t d2 = (bytes[pos + 1] >> 4) | (bytes[pos + 2] << 4);
        values[count] = static_cast<std::uint16_t>(d1);
        count += d1 < q;
        values[count] = static_cast<std::uint16_t>(d2);
        count += d2 < q;
    }
    return count;
}

// SampleNTT, four at a time: rejection sampling of 12-bit values from SHAKE128(rho || j || i), the
// two index bytes given as j | i << 8. Three blocks almost always suffice.
void sampleNtt(const std::uint8_t* rho, const std::uint16_t* indices, Poly* const* out, int count)
{
    for (int first = 0; first < count; first += 4) {
        const int used = std::min(4, count - first);
        std::array<std::uint16_t, 4> laneIndices {};
        std::copy_n(indices + first, used, laneIndices.begin());
        std::array<Candidates, 4> values;
        int counts[4] = {};
        keccak::squeezeUntilX4(keccak::shake128Rate, Bytes(rho, 32), laneIndices, 2, used, 3,
            [&](int lane, const std::uint8_t* bytes, std::size_t length) {
                counts[lane] = acceptBelowQ(bytes, length, values[lane], counts[lane]);
                return counts[lane] >= 256;
            });
        for (int lane = 0; lane < used; ++lane)
            std::copy_n(values[lane].begin(), 256, out[first + lane]->begin());
    }
}

// SamplePolyCBD for eta 2 or 3 from PRF(seed, nonce) = SHAKE256(seed || nonce, 64 eta), for `count`
// polynomials with consecutive nonces. Bits are added in parallel within a word: each field of eta
// bits becomes the number of its set bits.
template <int eta> void sampleCbd(const std::uint8_t* seed, std::uint8_t firstNonce, Poly* out, int count)
{
    constexpr std::uint32_t everyEtaBit = eta == 2 ? 0x55555555 : 0x00249249;
    constexpr int bytesPerWord = eta == 2 ? 4 : 3; // whole coefficients: eight or four
    for (int first = 0; first < count; first += 4) {
        const int used = std::min(4, count - first);
        std::array<std::uint16_t, 4> nonces {};
        for (int lane = 0; lane < used; ++lane)
            nonces[lane] = static_cast<std::uint8_t>(firstNonce + first + lane);
        keccak::squeezeUntilX4(keccak::shake256Rate, Bytes(seed, 32), nonces, 1, used, eta == 2 ? 1 : 2,
            [&](int lane, const std::uint8_t* bytes, std::size_t) {
                Poly& f = out[first + lane];
                if (eta == 2 && useAvx2()) {
                    sampleCbd2Avx2(bytes, f);
                    return true;
                }
                for (int word = 0; word < 64 * eta / bytesPerWord; ++word) {
                    std::uint32_t bits = 0;
                    for (int i = 0; i < bytesPerWord; ++i)
                        bits |= static_cast<std::uint32_t>(bytes[bytesPerWord * word + i]) << (8 * i);
                    std::uint32_t sums = 0;
                    for (int j = 0; j < eta; ++j)
                        sums += (bits >> j) & everyEtaBit;
                    constexpr int perWord = 8 * bytesPerWord / (2 * eta);
                    for (int c = 0; c < perWord; ++c) {
                        const std::uint32_t x = (sums >> (2 * eta * c)) & ((1u << eta) - 1);
                        const std::uint32_t y = (sums >> (2 * eta * c + eta)) & ((1u << eta) - 1);
                        f[perWord * word + c] = subMod(x, y);
                    }
                }
                return true;
            });
    }
}

// The three parameter sets differ in the module rank, the noise of the secret and the compression.
template <int rank, int eta1, int uBits, int vBits> struct Scheme
{
    static constexpr int k = rank;
    static constexpr int du = uBits;
    static constexpr int dv = vBits;
    static constexpr std::size_t uBytes = 32 * du;
    static constexpr std::size_t publicKeyBytes = k * polyBytes + 32;
    static constexpr std::size_t secretKeyBytes = 2 * k * polyBytes + 96;
    static constexpr std::size_t ciphertextBytes = k * uBytes + 32 * dv;
    static constexpr Sizes sizes { publicKeyBytes, secretKeyBytes, ciphertextBytes };

    using PolyVec = std::array<Poly, k>;
    using Matrix = std::array<PolyVec, k>;

    // A, or its transpose for encryption, so that each product takes a whole row.
    static void generateMatrix(const std::uint8_t* rho, Matrix& a, bool transposed)
    {
        std::array<std::uint16_t, k * k> indices;
        std::array<Poly*, k * k> entries;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                indices[k * i + j] = static_cast<std::uint16_t>(transposed ? i | j << 8 : j | i << 8);
                entries[k * i + j] = &a[i][j];
            }
        sampleNtt(rho, indices.data(), entries.data(), k * k);
    }

    // K-PKE encryption of the 32-byte message with the coins r. The public key is already checked.
    static void encrypt(
        const std::uint8_t* publicKey, const std::uint8_t* message, const std::uint8_t* coins, std::uint8_t* ciphertext)
    {
        PolyVec tHat;
        for (int i = 0; i < k; ++i)
            byteDecode<12>(publicKey + i * polyBytes, tHat[i]);
        Matrix aTransposed;
        generateMatrix(publicKey + k * polyBytes, aTransposed, true);

        // y, e1 and e2 with the nonces 0 to 2k, drawn together when they share their eta.
        std::array<Poly, 2 * k + 1> noise;
        if constexpr (eta1 == 2) {
            sampleCbd<2>(coins, 0, noise.data(), 2 * k + 1);
        } else {
            sampleCbd<eta1>(coins, 0, noise.data(), k);
            sampleCbd<2>(coins, k, noise.data() + k, k + 1);
        }
        PolyVec y;
        std::copy_n(noise.begin(), k, y.begin());
        const Poly* e1 = noise.data() + k;
        const Poly& e2 = noise[2 * k];
        for (auto& poly : y)
            ntt(poly);

        // Re-encryption during decapsulation computes u from the decrypted message: wiped like v.
        Poly u;
        for (int i = 0; i < k; ++i) {
            multiplySum(u, aTransposed[i].data(), y.data(), k);
            inverseNtt(u);
            addTo(u, e1[i]);
            compress<du>(u);
            byteEncode<du>(u, ciphertext + i * uBytes);
        }

        Poly v;
        multiplySum(v, tHat.data(), y.data(), k);
        inverseNtt(v);
        addTo(v, e2);
        Poly mu;
        byteDecode<1>(message, mu);
        decompress<1>(mu);
        addTo(v, mu);
        compress<dv>(v);
        byteEncode<dv>(v, ciphertext + k * uBytes);

        wipe(&y, sizeof y);
        wipe(&noise, sizeof noise);
        wipe(&mu, sizeof mu);
        wipe(&u, sizeof u);
        wipe(&v, sizeof v);
    }

    static void decrypt(const std::uint8_t* pkeSecretKey, const std::uint8_t* ciphertext, std::uint8_t* message)
    {
        PolyVec u, s;
        for (int i = 0; i < k; ++i) {
            byteDecode<du>(ciphertext + i * uBytes, u[i]);
            decompress<du>(u[i]);
            ntt(u[i]);
            byteDecode<12>(pkeSecretKey + i * polyBytes, s[i]);
        }
        Poly w;
        multiplySum(w, s.data(), u.data(), k);
        wipe(&s, sizeof s);
        inverseNtt(w);
        Poly v;
        byteDecode<dv>(ciphertext + k * uBytes, v);
        decompress<dv>(v);
        for (int i = 0; i < 256; ++i)
            w[i] = subMod(v[i], w[i]);
        compress<1>(w);
        byteEncode<1>(w, message);
        wipe(&w, sizeof w);
    }

    // The public key and its hash last found consistent on this thread, both public. A handshake
    // decapsulates with the key pair it has just made, a server with one key many times: the check
    // that a decapsulation key's hash belongs to its public key then costs a comparison, not a hash
    // of the whole key.
    struct CheckedKey
    {
        std::array<std::uint8_t, publicKeyBytes + 32> bytes;
        bool set = false;
    };

    static CheckedKey& checkedKey()
    {
        thread_local CheckedKey key;
        return key;
    }

    static void rememberCheckedKey(const std::uint8_t* publicKeyAndHash)
    {
        std::memcpy(checkedKey().bytes.data(), publicKeyAndHash, publicKeyBytes + 32);
        checkedKey().set = true;
    }

    // The hash check of a decapsulation key: the 32 bytes after the public key are its hash.
    static bool hashMatchesPublicKey(const std::uint8_t* publicKeyAndHash)
    {
        const CheckedKey& checked = checkedKey();
        if (checked.set && std::memcmp(checked.bytes.data(), publicKeyAndHash, publicKeyBytes + 32) == 0)
            return true;
        std::uint8_t computedHash[32];
        sha3_256({ Bytes(publicKeyAndHash, publicKeyBytes) }, computedHash);
        if (CRYPTO_memcmp(computedHash, publicKeyAndHash + publicKeyBytes, 32) != 0)
            return false;
        rememberCheckedKey(publicKeyAndHash);
        return true;
    }

    // The modulus check: every 12-bit value of the key must already be reduced.
    static bool publicKeyIsReduced(const std::uint8_t* publicKey)
    {
        std::uint32_t bad = 0;
        for (std::size_t pos = 0; pos < k * polyBytes; pos += 3) {
            const std::uint32_t d1 = publicKey[pos] | ((publicKey[pos + 1] & 0x0f) << 8);
            const std::uint32_t d2 = (publicKey[pos + 1] >> 4) | (publicKey[pos + 2] << 4);
            bad |= static_cast<std::uint32_t>(d1 >= q) | static_cast<std::uint32_t>(d2 >= q);
        }
        return bad == 0;
    }

    static void keypairFromSeed(const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey)
    {
        const std::uint8_t* d = seed;
        const std::uint8_t* z = seed + 32;
        const std::uint8_t kByte = k;
        std::uint8_t rhoSigma[64];
        sha3_512({ Bytes(d, 32), Bytes(&kByte, 1) }, rhoSigma);
        const std::uint8_t* rho = rhoSigma;
        const std::uint8_t* sigma = rhoSigma + 32;

        Matrix a;
        generateMatrix(rho, a, false);
        // s then e, nonces 0 to 2k - 1
        std::array<Poly, 2 * k> noise;
        sampleCbd<eta1>(sigma, 0, noise.data(), 2 * k);
        for (auto& poly : noise)
            ntt(poly);
        PolyVec s;
        std::copy_n(noise.begin(), k, s.begin());
        const Poly* e = noise.data() + k;

        for (int i = 0; i < k; ++i) {
            Poly t;
            multiplySum(t, a[i].data(), s.data(), k);
            addTo(t, e[i]);
            byteEncode<12>(t, publicKey + i * polyBytes);
        }
        std::memcpy(publicKey + k * polyBytes, rho, 32);

        // dk = dk_pke || ek || H(ek) || z
        for (int i = 0; i < k; ++i)
            byteEncode<12>(s[i], secretKey + i * polyBytes);
        std::memcpy(secretKey + k * polyBytes, publicKey, publicKeyBytes);
        sha3_256({ Bytes(publicKey, publicKeyBytes) }, secretKey + k * polyBytes + publicKeyBytes);
        rememberCheckedKey(secretKey + k * polyBytes);
        std::memcpy(secretKey + k * polyBytes + publicKeyBytes + 32, z, 32);

        wipe(rhoSigma, sizeof rhoSigma);
        wipe(&s, sizeof s);
        wipe(&noise, sizeof noise);
    }

    static bool encapsulateWithMessage(const std::uint8_t* publicKey, const std::uint8_t* message,
        std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
    {
        if (!publicKeyIsReduced(publicKey))
            return false;
        std::uint8_t publicKeyHash[32];
        sha3_256({ Bytes(publicKey, publicKeyBytes) }, publicKeyHash);
        std::uint8_t keyAndCoins[64];
        sha3_512({ Bytes(message, 32), Bytes(publicKeyHash, 32) }, keyAndCoins);
        encrypt(publicKey, message, keyAndCoins + 32, ciphertext);
        std::memcpy(sharedSecret, keyAndCoins, 32);
        wipe(keyAndCoins, sizeof keyAndCoins);
        return true;
    }

    static bool decapsulate(const std::uint8_t* secretKey, const std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
    {
        const std::uint8_t* pkeSecretKey = secretKey;
        const std::uint8_t* publicKey = secretKey + k * polyBytes;
        const std::uint8_t* publicKeyHash = publicKey + publicKeyBytes;
        const std::uint8_t* z = publicKeyHash + 32;

        if (!hashMatchesPublicKey(publicKey))
            return false;

        std::uint8_t message[32];
        decrypt(pkeSecretKey, ciphertext, message);
        std::uint8_t keyAndCoins[64];
        sha3_512({ Bytes(message, 32), Bytes(publicKeyHash, 32) }, keyAndCoins);
        std::uint8_t rejectionKey[32];
        shake256({ Bytes(z, 32), Bytes(ciphertext, ciphertextBytes) }, rejectionKey);
        std::uint8_t reencrypted[ciphertextBytes];
        encrypt(publicKey, message, keyAndCoins + 32, reencrypted);

        // Constant-time choice between the real and the rejection key.
        const std::uint8_t differs
            = static_cast<std::uint8_t>(CRYPTO_memcmp(reencrypted, ciphertext, ciphertextBytes) != 0);
        const std::uint8_t mask = static_cast<std::uint8_t>(-differs);
        for (int i = 0; i < 32; ++i)
            sharedSecret[i] = static_cast<std::uint8_t>((keyAndCoins[i] & ~mask) | (rejectionKey[i] & mask));

        wipe(message, sizeof message);
        wipe(keyAndCoins, sizeof keyAndCoins);
        wipe(rejectionKey, sizeof rejectionKey);
        wipe(reencrypted, sizeof reencrypted);
        return true;
    }
};

using MLKEM512 = Scheme<2, 3, 10, 4>;
using MLKEM768 = Scheme<3, 2, 10, 4>;
using MLKEM1024 = Scheme<4, 2, 11, 5>;

// Runs `action` with the scheme of the parameter set.
template <typename Action> decltype(auto) withScheme(ParameterSet set, Action&& action)
{
    switch (set) {
    case ParameterSet::mlKem512:
        return action(MLKEM512 {});
    case ParameterSet::mlKem1024:
        return action(MLKEM1024 {});
    case ParameterSet::mlKem768:
        break;
    }
    return action(MLKEM768 {});
}

} // namespace

Sizes sizesOf(ParameterSet set)
{
    return withScheme(set, [](auto scheme) { return decltype(scheme)::sizes; });
}

void keypairFromSeed(ParameterSet set, const std::uint8_t* seed, std::uint8_t* publicKey, std::uint8_t* secretKey)
{
    withScheme(set, [&](auto scheme) { decltype(scheme)::keypairFromSeed(seed, publicKey, secretKey); });
}

bool encapsulateWithMessage(ParameterSet set, const std::uint8_t* publicKey, const std::uint8_t* message,
    std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
{
    return withScheme(set, [&](auto scheme) {
        return decltype(scheme)::encapsulateWithMessage(publicKey, message, ciphertext, sharedSecret);
    });
}

bool decapsulate(
    ParameterSet set, const std::uint8_t* secretKey, const std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
{
    return withScheme(
        set, [&](auto scheme) { return decltype(scheme)::decapsulate(secretKey, ciphertext, sharedSecret); });
}

bool keypair(ParameterSet set, std::uint8_t* publicKey, std::uint8_t* secretKey)
{
    std::uint8_t seed[seedBytes];
    const bool ok = randomBytes(seed);
    if (ok)
        keypairFromSeed(set, seed, publicKey, secretKey);
    wipe(seed, sizeof seed);
    return ok;
}

bool encapsulate(ParameterSet set, const std::uint8_t* publicKey, std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
{
    std::uint8_t message[messageBytes];
    const bool ok = randomBytes(message) && encapsulateWithMessage(set, publicKey, message, ciphertext, sharedSecret);
    wipe(message, sizeof message);
    return ok;
}

} // namespace zarvo::pqc::mlkem
