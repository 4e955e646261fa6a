/*
 * Checks ML-DSA key generation, signing and verification against noble, a second implementation
 * reached through test::askNoble. Fixed seeds and zero randomness make both sides reproducible, so
 * keys and signatures are compared byte for byte; random keys and hedged signatures are instead
 * handed across for the other side to verify. The small helpers wrap the pointer-based calls in
 * QByteArray buffers. The MLDSA fixture switches the library to one arithmetic path before a test
 * body runs, so library calls belong inside the bodies, not in static data.
 */
#include "ZarvoPQC/MLDSA.h"
#include "Noble.h"
#include "PathSwitch.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zarvo;
using zarvo::test::data;
using zarvo::test::pattern;
namespace mldsa = zarvo::pqc::mldsa;

namespace {

struct KeyPair
{
    // Both buffers have their full length from the start, because the key functions write through
    // raw pointers and cannot grow a QByteArray.
    QByteArray publicKey { mldsa::publicKeyBytes, '\0' };
    QByteArray secretKey { mldsa::secretKeyBytes, '\0' };
};

KeyPair keypairFromSeed(const QByteArray& seed)
{
    KeyPair pair;
    mldsa::keypairFromSeed(data(seed), data(pair.publicKey), data(pair.secretKey));
    return pair;
}

// Zero randomness makes the signature depend on key and message alone, which the byte comparison
// with noble needs. The null pointer with length 0 is an empty context. ASSERT_TRUE cannot be used
// in a function that returns a value, so a failure is recorded and the buffer returned anyway.
QByteArray signDeterministic(const QByteArray& message, const QByteArray& secretKey)
{
    QByteArray signature(mldsa::signatureBytes, '\0');
    const QByteArray noRandomness(mldsa::randomnessBytes, '\0');
    EXPECT_TRUE(mldsa::signWithRandomness(
        data(signature), data(message), message.size(), nullptr, 0, data(secretKey), data(noRandomness)));
    return signature;
}

QByteArray signHedged(const QByteArray& message, const QByteArray& secretKey)
{
    QByteArray signature(mldsa::signatureBytes, '\0');
    EXPECT_TRUE(mldsa::sign(data(signature), data(message), message.size(), nullptr, 0, data(secretKey)));
    return signature;
}

// Passes the signature's real length on, which lets a test hand in one that is too short or too
// long.
bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    return mldsa::verify(data(message), message.size(), nullptr, 0, data(signature), signature.size(), data(publicKey));
}

// Bits count from the lowest bit of byte 0: bit 1618 is bit 2 of byte 202. The array is taken by
// value, so the caller's copy stays unaltered.
QByteArray flipBit(QByteArray bytes, int bit)
{
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

struct SeedCase
{
    const char* name;
    QByteArray seed;
    QByteArray message;
};

// Pattern bytes wrap at 256: with multiplier 13 and offset 250, index 1 gives 263, stored as 7.
const SeedCase seedCases[] = {
    { "zeros, empty message", QByteArray(32, '\0'), QByteArray() },
    { "ones, one byte", QByteArray(32, '\xff'), QByteArray(1, 'x') },
    { "counting, 100 bytes", pattern(32, 1, 0), pattern(100, 7, 1) },
    { "stride 37, 5000 bytes", pattern(32, 37, 11), pattern(5000, 91, 3) },
    { "stride 201, 33 bytes", pattern(32, 201, 77), pattern(33, 13, 250) },
};

// Each test on each arithmetic path.
class MLDSA : public test::OnPath<pqc::Path>
{
protected:
    pqc::Path path() const override { return GetParam(); }
};

} // namespace

TEST_P(MLDSA, keysAndDeterministicSignature_matchNobleForEverySeed)
{
    // Two requests go out per seed, so seed i finds its key pair in answer 2 * i and its signature
    // in 2 * i + 1.
    QJsonArray requests;
    for (const SeedCase& c : seedCases) {
        requests.append(QJsonObject { { "op", "dsa_keygen" }, { "seed", test::hex(c.seed) } });
        requests.append(
            QJsonObject { { "op", "dsa_sign" }, { "secretKey", test::hex(keypairFromSeed(c.seed).secretKey) },
                { "message", test::hex(c.message) }, { "deterministic", true } });
    }
    const auto answers = test::askNoble(requests);
    // Must stop the test here: askNoble returns an empty list when Node.js fails, and the loop
    // below indexes into it.
    ASSERT_EQ(answers.size(), requests.size());

    for (int i = 0; i < int(std::size(seedCases)); ++i) {
        const SeedCase& c = seedCases[i];
        SCOPED_TRACE(c.name);
        const KeyPair ours = keypairFromSeed(c.seed);
        EXPECT_EQ(test::hex(ours.publicKey), test::hex(test::bytesOf(answers[2 * i], "publicKey")));
        EXPECT_EQ(test::hex(ours.secretKey), test::hex(test::bytesOf(answers[2 * i], "secretKey")));
        const QByteArray signature = signDeterministic(c.message, ours.secretKey);
        EXPECT_EQ(test::hex(signature), test::hex(test::bytesOf(answers[2 * i + 1], "signature")));
        EXPECT_TRUE(verify(c.message, signature, ours.publicKey));
    }
}

TEST_P(MLDSA, hedgedSignatures_verifyAcrossBothImplementations)
{
    KeyPair ours;
    ASSERT_TRUE(mldsa::keypair(data(ours.publicKey), data(ours.secretKey)));
    const QByteArray message = pattern(200, 3, 1);
    const QByteArray first = signHedged(message, ours.secretKey);
    const QByteArray second = signHedged(message, ours.secretKey);
    EXPECT_NE(first, second); // fresh randomness for every signature
    // Zero randomness would show up here, as the hedged signature would then equal the
    // deterministic one.
    EXPECT_NE(first, signDeterministic(message, ours.secretKey));

    const auto answers = test::askNoble({
        QJsonObject { { "op", "dsa_verify" }, { "publicKey", test::hex(ours.publicKey) },
            { "message", test::hex(message) }, { "signature", test::hex(first) } },
        QJsonObject { { "op", "dsa_sign" }, { "secretKey", test::hex(ours.secretKey) },
            { "message", test::hex(message) }, { "deterministic", false } },
    });
    ASSERT_EQ(answers.size(), 2);
    // toBool() is false for a missing value, so an answer without "valid" fails the test.
    EXPECT_TRUE(answers[0].value("valid").toBool());
    EXPECT_TRUE(verify(message, test::bytesOf(answers[1], "signature"), ours.publicKey));
}

TEST_P(MLDSA, alteredSignatureMessageOrKey_failsAsInNoble)
{
    const KeyPair pair = keypairFromSeed(pattern(32, 5, 1));
    const KeyPair otherPair = keypairFromSeed(pattern(32, 5, 2));
    const QByteArray message = pattern(64, 11, 4);
    const QByteArray signature = signDeterministic(message, pair.secretKey);
    // The 48 challenge bytes and five response polynomials of 640 bytes come first, so the hint
    // begins at byte 3248, bit 25984. The other 61 of the 3309 bytes hold the hint's indices and
    // then its counts.
    const int hintStart = 8 * (48 + 5 * 640);

    // One change per case, so a failure points at the part that went unchecked. The "hint count"
    // case flips the top bit of the last byte, which moves that count by 128, beyond the 55 hints
    // ML-DSA-65 permits.
    struct Case
    {
        const char* name;
        QByteArray message;
        QByteArray signature;
        QByteArray publicKey;
    } cases[] = {
        { "challenge bit", message, flipBit(signature, 5), pair.publicKey },
        { "response bit", message, flipBit(signature, 8 * 48 + 1234), pair.publicKey },
        { "last response bit", message, flipBit(signature, hintStart - 1), pair.publicKey },
        { "hint index", message, flipBit(signature, hintStart), pair.publicKey },
        { "hint count", message, flipBit(signature, 8 * 3309 - 1), pair.publicKey },
        { "message bit", flipBit(message, 100), signature, pair.publicKey },
        { "longer message", message + '\0', signature, pair.publicKey },
        { "public key bit", message, signature, flipBit(pair.publicKey, 8 * 32 + 17) },
        { "other key", message, signature, otherPair.publicKey },
    };

    QJsonArray requests;
    for (const Case& c : cases)
        requests.append(QJsonObject { { "op", "dsa_verify" }, { "publicKey", test::hex(c.publicKey) },
            { "message", test::hex(c.message) }, { "signature", test::hex(c.signature) } });
    const auto answers = test::askNoble(requests);
    ASSERT_EQ(answers.size(), requests.size());
    // The unaltered signature has to pass, or the refusals below would prove nothing.
    EXPECT_TRUE(verify(message, signature, pair.publicKey));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_FALSE(verify(cases[i].message, cases[i].signature, cases[i].publicKey));
        // The default of true turns a missing "valid" into a failure instead of a refusal.
        EXPECT_FALSE(answers[i].value("valid").toBool(true));
    }
}

TEST_P(MLDSA, signatureOfWrongLength_isRefused)
{
    const KeyPair pair = keypairFromSeed(pattern(32, 5, 1));
    const QByteArray message("message");
    const QByteArray signature = signDeterministic(message, pair.secretKey);
    // One byte short of 3309, one byte over, and empty.
    EXPECT_FALSE(verify(message, signature.left(3308), pair.publicKey));
    EXPECT_FALSE(verify(message, signature + '\0', pair.publicKey));
    EXPECT_FALSE(verify(message, QByteArray(), pair.publicKey));
}

// The path name becomes the test's suffix, as in
// Paths/MLDSA.signatureOfWrongLength_isRefused/AVX2.
INSTANTIATE_TEST_SUITE_P(Paths, MLDSA, testing::ValuesIn(test::arithmeticPaths),
    [](const testing::TestParamInfo<pqc::Path>& info) { return test::pathName(info.param); });
