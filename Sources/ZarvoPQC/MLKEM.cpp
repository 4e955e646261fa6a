#include "ZarvoPQC/MLKEM.h"

#include "ZarvoPQC/Avx2.h"
#include "ZarvoPQC/Hash.h"
#include "ZarvoPQC/Keccak.h"
#include "ZarvoPQC/MLKEMArithmetic.h"
#include "ZarvoPQC/Path.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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

// For d = 12 the values are reduced modulo q, as the standard's decoding does; answers whether every
// value already was below q (always true for other d).
template <int d> bool byteDecode(const std::uint8_t* in, Poly& f)
{
    constexpr std::uint64_t mask = (1u << d) - 1;
    std::uint32_t unreduced = 0;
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
                if constexpr (d == 12) {
                    unreduced |= static_cast<std::uint32_t>(value >= q);
                    value = static_cast<std::uint16_t>(value - (q & -static_cast<std::uint32_t>(value >= q)));
                }
                f[i + j] = value;
            }
        }
    }
    return unreduced == 0;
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

// The encodings the AVX2 code has, else the portable ones. compressEncode leaves f changed.
template <int d> void compressEncode(Poly& f, std::uint8_t* out)
{
    if constexpr (d == 10 || d == 4) {
        if (useAvx2()) {
            d == 10 ? compressEncode10Avx2(f, out) : compressEncode4Avx2(f, out);
            return;
        }
    }
    compress<d>(f);
    byteEncode<d>(f, out);
}

template <int d> void decodeDecompress(const std::uint8_t* in, Poly& f)
{
    if constexpr (d == 10 || d == 4) {
        if (useAvx2()) {
            d == 10 ? decodeDecompress10Avx2(in, f) : decodeDecompress4Avx2(in, f);
            return;
        }
    }
    byteDecode<d>(in, f);
    decompress<d>(f);
}

bool decode12(const std::uint8_t* in, Poly& f)
{
    return useAvx2() ? decode12Avx2(in, f) : byteDecode<12>(in, f);
}

void encode12(const Poly& f, std::uint8_t* out)
{
    if (useAvx2())
        encode12Avx2(f, out);
    else
        byteEncode<12>(f, out);
}

// Appends the 12-bit values below q found in the bytes to the 256 values; answers the new count
// (256: done). The entries are public, so the last write may test the count.
int acceptBelowQ(const std::uint8_t* bytes, std::size_t length, Poly& values, int count)
{
    if (useAvx2())
        return acceptBelowQAvx2(bytes, length, values.data(), count);
    for (std::size_t pos = 0; pos + 3 <= length && count < 256; pos += 3) {
        const std::uint32_t d1 = bytes[pos] | ((bytes[pos + 1] & 0x0f) << 8);
        const std::uint32_t d2 = (bytes[pos + 1] >> 4) | (bytes[pos + 2] << 4);
        values[count] = static_cast<std::uint16_t>(d1);
        count += d1 < q;
        if (count < 256) {
            values[count] = static_cast<std::uint16_t>(d2);
            count += d2 < q;
        }
    }
    return count;
}

// SamplePolyCBD for eta 2 or 3 from its 64 eta bytes. Bits are added in parallel within a word:
// each field of eta bits becomes the number of its set bits.
template <int eta> void centeredBinomial(const std::uint8_t* bytes, Poly& f)
{
    if (eta == 2 && useAvx2()) {
        sampleCbd2Avx2(bytes, f);
        return;
    }
    constexpr std::uint32_t everyEtaBit = eta == 2 ? 0x55555555 : 0x00249249;
    constexpr int bytesPerWord = eta == 2 ? 4 : 3; // whole coefficients: eight or four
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
}

// The hashing of one operation, run together on the four lanes so that no permutation runs for
// fewer than four instances while work is left: a long hash first, then the matrix entries
// (SampleNTT, rejection sampling of SHAKE128(rho || j || i)), then the noise (SamplePolyCBD of
// PRF(seed, nonce) = SHAKE256(seed || nonce)).
class LaneWork final
{
public:
    // The first 32 bytes of SHA3-256 or SHAKE256 of message || more.
    void addHash(std::size_t rate, keccak::Domain domain, Bytes message, Bytes more, std::uint8_t* out)
    {
        add({ rate, domain, message, more, {}, 0, 1 }, { Kind::hash, out, nullptr });
    }

    // The entry from the two index bytes j | i << 8.
    void addMatrixEntry(const std::uint8_t* rho, std::uint16_t indices, Poly& out)
    {
        // Three blocks almost always suffice.
        add({ keccak::shake128Rate, keccak::Domain::shake, Bytes(rho, 32), {},
                { static_cast<std::uint8_t>(indices), static_cast<std::uint8_t>(indices >> 8) }, 2, 3 },
            { Kind::matrix, nullptr, &out });
    }

    // `count` polynomials with eta 2 or 3 from consecutive nonces.
    void addNoise(int eta, const std::uint8_t* seed, std::uint8_t firstNonce, Poly* out, int count)
    {
        for (int i = 0; i < count; ++i)
            add({ keccak::shake256Rate, keccak::Domain::shake, Bytes(seed, 32), {},
                    { static_cast<std::uint8_t>(firstNonce + i), 0 }, 1, static_cast<std::size_t>(eta == 2 ? 1 : 2) },
                { eta == 2 ? Kind::noise2 : Kind::noise3, nullptr, out + i });
    }

    void run()
    {
        keccak::runLanes(
            std::span(m_jobs.data(), m_count), [this](std::size_t job, const std::uint8_t* bytes, std::size_t length) {
                Target& target = m_targets[job];
                switch (target.kind) {
                case Kind::hash:
                    std::memcpy(target.bytes, bytes, 32);
                    return true;
                case Kind::matrix:
                    target.count = acceptBelowQ(bytes, length, *target.poly, target.count);
                    return target.count >= 256;
                case Kind::noise2:
                    centeredBinomial<2>(bytes, *target.poly);
                    return true;
                case Kind::noise3:
                    centeredBinomial<3>(bytes, *target.poly);
                    return true;
                }
                return true;
            });
        m_count = 0;
    }

private:
    enum class Kind { hash, matrix, noise2, noise3 };
    struct Target
    {
        Kind kind;
        std::uint8_t* bytes;
        Poly* poly;
        int count = 0;
    };

    void add(const keccak::LaneJob& job, const Target& target)
    {
        // More than the largest operation needs would be a mistake here, never data.
        if (m_count == maxJobs)
            std::abort();
        m_jobs[m_count] = job;
        m_targets[m_count++] = target;
    }

    // A hash, the 16 entries of ML-KEM-1024 and its 9 noise polynomials of an encryption.
    static constexpr std::size_t maxJobs = 1 + 16 + 9;
    std::array<keccak::LaneJob, maxJobs> m_jobs;
    std::array<Target, maxJobs> m_targets;
    std::size_t m_count = 0;
};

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
    static void addMatrix(LaneWork& work, const std::uint8_t* rho, Matrix& a, bool transposed)
    {
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
                work.addMatrixEntry(rho, static_cast<std::uint16_t>(transposed ? i | j << 8 : j | i << 8), a[i][j]);
    }

    // y, e1 and e2 of an encryption, with the nonces 0 to 2k.
    using EncryptionNoise = std::array<Poly, 2 * k + 1>;

    static void addEncryptionNoise(LaneWork& work, const std::uint8_t* coins, EncryptionNoise& noise)
    {
        work.addNoise(eta1, coins, 0, noise.data(), k);
        work.addNoise(2, coins, k, noise.data() + k, k + 1);
    }

    // The vector of a public key; false when a value is not below q, which the modulus check of
    // encapsulation refuses.
    static bool decodePublicVector(const std::uint8_t* publicKey, PolyVec& tHat)
    {
        bool reduced = true;
        for (int i = 0; i < k; ++i)
            reduced &= decode12(publicKey + i * polyBytes, tHat[i]);
        return reduced;
    }

    // K-PKE encryption of the 32-byte message with the public vector, the transposed matrix and the
    // noise of its coins.
    static void encrypt(const PolyVec& tHat, const Matrix& aTransposed, EncryptionNoise& noise,
        const std::uint8_t* message, std::uint8_t* ciphertext)
    {
        Poly* y = noise.data();
        const Poly* e1 = noise.data() + k;
        const Poly& e2 = noise[2 * k];
        for (int i = 0; i < k; ++i)
            ntt(y[i]);

        // Re-encryption during decapsulation computes u from the decrypted message: wiped like v.
        Poly u;
        for (int i = 0; i < k; ++i) {
            multiplySum(u, aTransposed[i].data(), y, k);
            inverseNtt(u);
            addTo(u, e1[i]);
            compressEncode<du>(u, ciphertext + i * uBytes);
        }

        Poly v;
        multiplySum(v, tHat.data(), y, k);
        inverseNtt(v);
        addTo(v, e2);
        Poly mu;
        byteDecode<1>(message, mu);
        decompress<1>(mu);
        addTo(v, mu);
        compressEncode<dv>(v, ciphertext + k * uBytes);

        wipe(&mu, sizeof mu);
        wipe(&u, sizeof u);
        wipe(&v, sizeof v);
    }

    static void decrypt(const std::uint8_t* pkeSecretKey, const std::uint8_t* ciphertext, std::uint8_t* message)
    {
        PolyVec u, s;
        for (int i = 0; i < k; ++i) {
            decodeDecompress<du>(ciphertext + i * uBytes, u[i]);
            ntt(u[i]);
            decode12(pkeSecretKey + i * polyBytes, s[i]);
        }
        Poly w;
        multiplySum(w, s.data(), u.data(), k);
        wipe(&s, sizeof s);
        inverseNtt(w);
        Poly v;
        decodeDecompress<dv>(ciphertext + k * uBytes, v);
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
        if (!equalInConstantTime(computedHash, publicKeyAndHash + publicKeyBytes, 32))
            return false;
        rememberCheckedKey(publicKeyAndHash);
        return true;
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

        // s then e, nonces 0 to 2k - 1
        Matrix a;
        std::array<Poly, 2 * k> noise;
        LaneWork work;
        addMatrix(work, rho, a, false);
        work.addNoise(eta1, sigma, 0, noise.data(), 2 * k);
        work.run();
        for (auto& poly : noise)
            ntt(poly);
        const Poly* s = noise.data();
        const Poly* e = noise.data() + k;

        for (int i = 0; i < k; ++i) {
            Poly t;
            multiplySum(t, a[i].data(), s, k);
            addTo(t, e[i]);
            encode12(t, publicKey + i * polyBytes);
        }
        std::memcpy(publicKey + k * polyBytes, rho, 32);

        // dk = dk_pke || ek || H(ek) || z
        for (int i = 0; i < k; ++i)
            encode12(s[i], secretKey + i * polyBytes);
        std::memcpy(secretKey + k * polyBytes, publicKey, publicKeyBytes);
        sha3_256({ Bytes(publicKey, publicKeyBytes) }, secretKey + k * polyBytes + publicKeyBytes);
        rememberCheckedKey(secretKey + k * polyBytes);
        std::memcpy(secretKey + k * polyBytes + publicKeyBytes + 32, z, 32);

        wipe(rhoSigma, sizeof rhoSigma);
        wipe(&noise, sizeof noise);
    }

    static bool encapsulateWithMessage(const std::uint8_t* publicKey, const std::uint8_t* message,
        std::uint8_t* ciphertext, std::uint8_t* sharedSecret)
    {
        PolyVec tHat;
        if (!decodePublicVector(publicKey, tHat))
            return false;
        // H(ek) shares the permutations of the matrix, which depends on the key alone.
        std::uint8_t publicKeyHash[32];
        Matrix aTransposed;
        LaneWork work;
        work.addHash(keccak::sha3_256Rate, keccak::Domain::sha3, Bytes(publicKey, publicKeyBytes), {}, publicKeyHash);
        addMatrix(work, publicKey + k * polyBytes, aTransposed, true);
        work.run();

        std::uint8_t keyAndCoins[64];
        sha3_512({ Bytes(message, 32), Bytes(publicKeyHash, 32) }, keyAndCoins);
        EncryptionNoise noise;
        addEncryptionNoise(work, keyAndCoins + 32, noise);
        work.run();
        encrypt(tHat, aTransposed, noise, message, ciphertext);
        std::memcpy(sharedSecret, keyAndCoins, 32);
        wipe(keyAndCoins, sizeof keyAndCoins);
        wipe(&noise, sizeof noise);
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
        // The rejection key, the matrix and the noise of the re-encryption share the permutations.
        std::uint8_t rejectionKey[32];
        Matrix aTransposed;
        EncryptionNoise noise;
        LaneWork work;
        work.addHash(keccak::shake256Rate, keccak::Domain::shake, Bytes(z, 32), Bytes(ciphertext, ciphertextBytes),
            rejectionKey);
        addMatrix(work, publicKey + k * polyBytes, aTransposed, true);
        addEncryptionNoise(work, keyAndCoins + 32, noise);
        work.run();
        PolyVec tHat;
        decodePublicVector(publicKey, tHat);
        std::uint8_t reencrypted[ciphertextBytes];
        encrypt(tHat, aTransposed, noise, message, reencrypted);

        // Constant-time choice between the real and the rejection key.
        const std::uint8_t differs
            = static_cast<std::uint8_t>(!equalInConstantTime(reencrypted, ciphertext, ciphertextBytes));
        const std::uint8_t mask = static_cast<std::uint8_t>(-differs);
        for (int i = 0; i < 32; ++i)
            sharedSecret[i] = static_cast<std::uint8_t>((keyAndCoins[i] & ~mask) | (rejectionKey[i] & mask));

        wipe(message, sizeof message);
        wipe(keyAndCoins, sizeof keyAndCoins);
        wipe(rejectionKey, sizeof rejectionKey);
        wipe(reencrypted, sizeof reencrypted);
        wipe(&noise, sizeof noise);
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
