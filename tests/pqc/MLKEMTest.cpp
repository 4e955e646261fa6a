/*
 * Checks ML-KEM key generation, encapsulation and decapsulation against noble for three parameter
 * sets on each arithmetic path. With the seed and the encapsulation message fixed, keys,
 * ciphertexts and shared secrets are compared byte for byte; random ones are exchanged between the
 * two implementations. Further tests edit encoded keys and ciphertexts by hand. They separate two
 * outcomes: a malformed key makes the call return false, while an altered ciphertext still
 * succeeds but yields a different secret. The MLKEM fixture supplies the parameter set and selects
 * the path before a test body runs.
 */
#include "ZarvoPQC/MLKEM.h"
#include "Noble.h"
#include "PathSwitch.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <tuple>

using namespace zarvo;
using zarvo::test::data;
using zarvo::test::pattern;
namespace mlkem = zarvo::pqc::mlkem;

namespace {

// One parameter set with the name noble knows it by. The tests size their buffers from these
// numbers and not from sizesOf, so a wrong size in the library cannot hide itself.
struct SetCase
{
    mlkem::ParameterSet set;
    const char* nobleName;
    mlkem::Sizes sizes;
};

// The sizes are the standard's, written out so a slip in the parameters shows here.
const SetCase setCases[] = {
    { mlkem::ParameterSet::mlKem512, "512", { 800, 1632, 768 } },
    { mlkem::ParameterSet::mlKem768, "768", { 1184, 2400, 1088 } },
    { mlkem::ParameterSet::mlKem1024, "1024", { 1568, 3168, 1568 } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase. Without it the parameter would be printed as raw bytes.
void PrintTo(const SetCase& set, std::ostream* out)
{
    *out << "ML-KEM-" << set.nobleName;
}

// The lengths depend on the parameter set, so the arrays start empty and whoever makes a pair has
// to size them.
struct KEMKeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};

// The seed must hold 64 bytes. Both arrays get their full length first, as the library writes
// through plain pointers.
KEMKeyPair kemKeypairFromSeed(const SetCase& set, const QByteArray& seed)
{
    KEMKeyPair pair { QByteArray(qsizetype(set.sizes.publicKey), '\0'),
        QByteArray(qsizetype(set.sizes.secretKey), '\0') };
    mlkem::keypairFromSeed(set.set, data(seed), data(pair.publicKey), data(pair.secretKey));
    return pair;
}

// Expects success even for an altered ciphertext, because ML-KEM reports that through a different
// secret and not through the return value. Tests that expect a refused key call mlkem::decapsulate
// directly.
QByteArray decapsulate(const SetCase& set, const QByteArray& secretKey, const QByteArray& ciphertext)
{
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    EXPECT_TRUE(mlkem::decapsulate(set.set, data(secretKey), data(ciphertext), data(sharedSecret)));
    return sharedSecret;
}

// The seed is 64 bytes and the message 32. The message takes the place of the random input to
// encapsulation, which makes the ciphertext repeatable.
struct KEMSeedCase
{
    const char* name;
    QByteArray seed;
    QByteArray message;
};

const KEMSeedCase kemSeedCases[] = {
    { "zeros", QByteArray(64, '\0'), QByteArray(32, '\0') },
    { "ones", QByteArray(64, '\xff'), QByteArray(32, '\xff') },
    { "counting", pattern(64, 1, 0), pattern(32, 1, 100) },
    { "stride 37", pattern(64, 37, 11), pattern(32, 91, 3) },
    { "stride 201", pattern(64, 201, 77), pattern(32, 13, 250) },
};

// Each parameter set on each arithmetic path.
class MLKEM : public test::OnPath<std::tuple<SetCase, pqc::Path>>
{
protected:
    pqc::Path path() const override { return std::get<1>(GetParam()); }
    // A test body that names a local variable set hides this method, hence the this->set() in
    // those tests.
    const SetCase& set() const { return std::get<0>(GetParam()); }
};

} // namespace

// Compares the library's own idea of its sizes with the table, field by field. The other tests
// rely on the two agreeing when they allocate output buffers.
TEST_P(MLKEM, sizes_areTheStandards)
{
    const mlkem::Sizes sizes = mlkem::sizesOf(set().set);
    EXPECT_EQ(sizes.publicKey, set().sizes.publicKey);
    EXPECT_EQ(sizes.secretKey, set().sizes.secretKey);
    EXPECT_EQ(sizes.ciphertext, set().sizes.ciphertext);
}

TEST_P(MLKEM, keysCiphertextAndSecret_matchNobleForEverySeed)
{
    const SetCase& set = this->set();
    // Requests go out in pairs, so seed i has its key pair in answer 2 * i and its encapsulation
    // in 2 * i + 1.
    QJsonArray requests;
    for (const KEMSeedCase& c : kemSeedCases) {
        requests.append(
            QJsonObject { { "op", "kem_keygen" }, { "set", set.nobleName }, { "seed", test::hex(c.seed) } });
        // noble encapsulates to its own key, so the ciphertext comparison also covers its key.
        requests.append(QJsonObject { { "op", "kem_encaps" }, { "set", set.nobleName },
            { "publicKey", test::hex(kemKeypairFromSeed(set, c.seed).publicKey) },
            { "message", test::hex(c.message) } });
    }
    const auto answers = test::askNoble(requests);
    // Ends the test before the loop indexes into a list that askNoble may have left empty.
    ASSERT_EQ(answers.size(), requests.size());

    for (int i = 0; i < int(std::size(kemSeedCases)); ++i) {
        const KEMSeedCase& c = kemSeedCases[i];
        SCOPED_TRACE(c.name);
        const KEMKeyPair ours = kemKeypairFromSeed(set, c.seed);
        EXPECT_EQ(test::hex(ours.publicKey), test::hex(test::bytesOf(answers[2 * i], "publicKey")));
        EXPECT_EQ(test::hex(ours.secretKey), test::hex(test::bytesOf(answers[2 * i], "secretKey")));

        QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
        QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
        ASSERT_TRUE(mlkem::encapsulateWithMessage(
            set.set, data(ours.publicKey), data(c.message), data(ciphertext), data(sharedSecret)));
        EXPECT_EQ(test::hex(ciphertext), test::hex(test::bytesOf(answers[2 * i + 1], "ciphertext")));
        EXPECT_EQ(test::hex(sharedSecret), test::hex(test::bytesOf(answers[2 * i + 1], "sharedSecret")));
        // Closes the circle within the library: the secret key has to recover the secret that
        // encapsulation produced.
        EXPECT_EQ(decapsulate(set, ours.secretKey, ciphertext), sharedSecret);
    }
}

TEST_P(MLKEM, randomKeysAndCiphertexts_workAcrossBothImplementations)
{
    const SetCase& set = this->set();
    KEMKeyPair ours { QByteArray(qsizetype(set.sizes.publicKey), '\0'),
        QByteArray(qsizetype(set.sizes.secretKey), '\0') };
    ASSERT_TRUE(mlkem::keypair(set.set, data(ours.publicKey), data(ours.secretKey)));
    QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    ASSERT_TRUE(mlkem::encapsulate(set.set, data(ours.publicKey), data(ciphertext), data(sharedSecret)));

    // Neither side's output is predictable here, so only the shared secrets can be compared. The
    // first request carries no message, which leaves the randomness to noble.
    const auto answers = test::askNoble({
        QJsonObject { { "op", "kem_encaps" }, { "set", set.nobleName }, { "publicKey", test::hex(ours.publicKey) } },
        QJsonObject { { "op", "kem_decaps" }, { "set", set.nobleName }, { "secretKey", test::hex(ours.secretKey) },
            { "ciphertext", test::hex(ciphertext) } },
    });
    ASSERT_EQ(answers.size(), 2);
    // noble's own random ciphertext opens with our key, and ours opens in noble.
    EXPECT_EQ(decapsulate(set, ours.secretKey, test::bytesOf(answers[0], "ciphertext")),
        test::bytesOf(answers[0], "sharedSecret"));
    EXPECT_EQ(test::bytesOf(answers[1], "sharedSecret"), sharedSecret);
}

TEST_P(MLKEM, alteredCiphertext_isImplicitlyRejectedAsNobleDoes)
{
    const SetCase& set = this->set();
    const KEMKeyPair pair = kemKeypairFromSeed(set, pattern(64, 5, 1));
    const QByteArray message = pattern(32, 3, 9);
    QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    ASSERT_TRUE(mlkem::encapsulateWithMessage(
        set.set, data(pair.publicKey), data(message), data(ciphertext), data(sharedSecret)));

    // Bits in the first u polynomial, in the middle, at the start of v and the very last one.
    const int lastBit = 8 * int(set.sizes.ciphertext) - 1;
    // The v part takes the last 160 bytes of a 1568-byte ciphertext and the last 128 bytes of the
    // smaller ones. For ML-KEM-768 it starts at byte 960, bit 7680, and the last bit is 8703.
    const int vStart = 8 * (int(set.sizes.ciphertext) - (set.sizes.ciphertext == 1568 ? 160 : 128));
    const int flippedBits[] = { 0, 7, lastBit / 2 + 3, vStart, lastBit };
    QJsonArray requests;
    QList<QByteArray> altered;
    for (int bit : flippedBits) {
        // Each copy starts from the intact ciphertext, so exactly one bit differs from it.
        QByteArray copy = ciphertext;
        copy[bit / 8] = static_cast<char>(copy[bit / 8] ^ (1 << (bit % 8)));
        altered << copy;
        requests.append(QJsonObject { { "op", "kem_decaps" }, { "set", set.nobleName },
            { "secretKey", test::hex(pair.secretKey) }, { "ciphertext", test::hex(copy) } });
    }
    const auto answers = test::askNoble(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (int i = 0; i < altered.size(); ++i) {
        SCOPED_TRACE(flippedBits[i]);
        const QByteArray rejected = decapsulate(set, pair.secretKey, altered[i]);
        // The secret for a rejected ciphertext is derived from the secret key and the ciphertext,
        // so it is repeatable. It must differ from the real secret and also equal noble's, which a
        // random or constant value would not.
        EXPECT_NE(rejected, sharedSecret);
        EXPECT_EQ(rejected, test::bytesOf(answers[i], "sharedSecret"));
    }
}

// Coefficients at their largest, where the sums the arithmetic leaves unreduced peak: a public key
// whose vector is all q - 1, and a ciphertext of all one bits.
TEST_P(MLKEM, largestCoefficients_matchNoble)
{
    const SetCase& set = this->set();
    const KEMKeyPair pair = kemKeypairFromSeed(set, pattern(64, 9, 4));
    QByteArray largestKey;
    // Three bytes hold two coefficients: 00 and the low half of 0d give 0xd00, the high half of 0d
    // and d0 give 0xd00 again. For ML-KEM-768 that makes (1184 - 32) / 3 = 384 groups. The
    // explicit length 3 is needed because the literal begins with a zero byte.
    for (int i = 0; i < int(set.sizes.publicKey - 32) / 3; ++i)
        largestKey.append("\x00\x0d\xd0", 3); // two 12-bit values 3328
    // The last 32 bytes are the seed of the matrix and not coefficients, so they come from a real
    // key.
    largestKey += pair.publicKey.right(32);
    const QByteArray message = pattern(32, 7, 2);
    // All one bits give every compressed coefficient its highest value. No encapsulation made this
    // ciphertext, so the secrets compared are those of a rejection.
    const QByteArray allOnes(qsizetype(set.sizes.ciphertext), '\xff');

    const auto answers = test::askNoble({
        QJsonObject { { "op", "kem_encaps" }, { "set", set.nobleName }, { "publicKey", test::hex(largestKey) },
            { "message", test::hex(message) } },
        QJsonObject { { "op", "kem_decaps" }, { "set", set.nobleName }, { "secretKey", test::hex(pair.secretKey) },
            { "ciphertext", test::hex(allOnes) } },
    });
    ASSERT_EQ(answers.size(), 2);
    QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    ASSERT_TRUE(
        mlkem::encapsulateWithMessage(set.set, data(largestKey), data(message), data(ciphertext), data(sharedSecret)));
    EXPECT_EQ(test::hex(ciphertext), test::hex(test::bytesOf(answers[0], "ciphertext")));
    EXPECT_EQ(test::hex(sharedSecret), test::hex(test::bytesOf(answers[0], "sharedSecret")));
    EXPECT_EQ(decapsulate(set, pair.secretKey, allOnes), test::bytesOf(answers[1], "sharedSecret"));
}

TEST_P(MLKEM, publicKeyWithUnreducedCoefficient_isRefused)
{
    const SetCase& set = this->set();
    KEMKeyPair pair = kemKeypairFromSeed(set, pattern(64, 1, 0));
    // The last 12-bit value of the key's vector becomes 4095, which is not below q.
    const qsizetype last = qsizetype(set.sizes.publicKey) - 32 - 2;
    // The low half of this byte belongs to the coefficient before, so only the high half is set.
    // Together with 0xff in the next byte it reads as 0xfff, or 4095.
    pair.publicKey[last] = static_cast<char>(pair.publicKey[last] | 0xf0);
    pair.publicKey[last + 1] = '\xff';
    QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    // The temporary message lives until the whole call has returned, so its pointer stays valid.
    EXPECT_FALSE(mlkem::encapsulateWithMessage(
        set.set, data(pair.publicKey), data(QByteArray(32, '\0')), data(ciphertext), data(sharedSecret)));
}

// Values are decoded sixteen at a time in two halves: q itself, the smallest value refused, at the
// start of a polynomial, in the high half of a group and at an odd place, and q - 1 accepted.
TEST_P(MLKEM, publicKeyValueOfQ_isRefusedWhereverItIs)
{
    const SetCase& set = this->set();
    // A polynomial is 256 coefficients of 12 bits, or 384 bytes. ML-KEM-512 has (800 - 32) / 384 =
    // 2 of them, so polynomial 1 in the cases below exists in each set.
    const int polynomials = int(set.sizes.publicKey - 32) / 384;
    struct Case
    {
        int polynomial;
        int coefficient;
        int value;
        bool accepted;
    } cases[] = {
        { 0, 0, 3329, false },
        { 0, 9, 3329, false },
        { 1, 14, 3329, false },
        { polynomials - 1, 135, 3329, false },
        { 1, 8, 3328, true },
    };
    const KEMKeyPair pair = kemKeypairFromSeed(set, pattern(64, 3, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "polynomial " << c.polynomial << ", coefficient " << c.coefficient);
        QByteArray key = pair.publicKey;
        // Coefficients 2n and 2n + 1 share three bytes. Coefficient 14 of polynomial 1 starts at
        // 384 + 3 * 7 = 405.
        const qsizetype at = 384 * c.polynomial + 3 * (c.coefficient / 2);
        // The middle byte is shared, so each branch keeps the neighbour's half. An even 3329,
        // 0xd01, is stored as 01 and a low half of d; an odd one as a high half of 1 and then d0.
        if (c.coefficient % 2 == 0) {
            key[at] = static_cast<char>(c.value & 0xff);
            key[at + 1] = static_cast<char>((key[at + 1] & 0xf0) | (c.value >> 8));
        } else {
            key[at + 1] = static_cast<char>((key[at + 1] & 0x0f) | ((c.value & 0x0f) << 4));
            key[at + 2] = static_cast<char>(c.value >> 4);
        }
        QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
        QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
        // The accepted 3328 shows that the limit is exact and that the edit itself does not spoil
        // a key.
        EXPECT_EQ(mlkem::encapsulateWithMessage(
                      set.set, data(key), data(QByteArray(32, '\0')), data(ciphertext), data(sharedSecret)),
            c.accepted);
    }
}

// The public key and its hash inside a decapsulation key must agree, also right after a key pair
// was made (its public key is remembered as checked) and for a key of all zero bytes.
TEST_P(MLKEM, secretKeyWithWrongPublicKeyHash_isRefused)
{
    const SetCase& set = this->set();
    // A decapsulation key ends with the public key, its 32-byte hash and 32 bytes for rejection.
    // For ML-KEM-768 the hash starts at 2400 - 64 = 2336 and the public key at 2336 - 1184 = 1152.
    const qsizetype hashStart = qsizetype(set.sizes.secretKey) - 64;
    const qsizetype publicKeyStart = hashStart - qsizetype(set.sizes.publicKey);
    // The flipped bytes cover both ends of the hash, the coefficients of the public key and the
    // last byte of its seed.
    struct Case
    {
        const char* name;
        qsizetype flippedByte;
    } cases[] = {
        { "hash bit", hashStart },
        { "last hash bit", hashStart + 31 },
        { "public key bit", publicKeyStart + 5 },
        { "seed of the public key", hashStart - 1 },
    };
    // An all-zero ciphertext is enough, since a ciphertext that does not match still decapsulates
    // successfully. The return value then depends on the key check alone.
    const QByteArray ciphertext(qsizetype(set.sizes.ciphertext), '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for every case keeps earlier flips out. The intact key is used first, so the
        // altered one arrives when its original has just been accepted.
        KEMKeyPair pair = kemKeypairFromSeed(set, pattern(64, 1, 0));
        EXPECT_TRUE(mlkem::decapsulate(set.set, data(pair.secretKey), data(ciphertext), data(sharedSecret)));
        pair.secretKey[c.flippedByte] = static_cast<char>(pair.secretKey[c.flippedByte] ^ 1);
        EXPECT_FALSE(mlkem::decapsulate(set.set, data(pair.secretKey), data(ciphertext), data(sharedSecret)));
    }
    // On a fresh thread, where no key has been checked yet.
    const QByteArray zeros(qsizetype(set.sizes.secretKey), '\0');
    // Starts as true so that the test passes only if the thread stores a refusal. The join comes
    // before the value is read, which makes the capture by reference sound.
    bool accepted = true;
    std::thread([&] {
        accepted = mlkem::decapsulate(set.set, data(zeros), data(ciphertext), data(sharedSecret));
    }).join();
    EXPECT_FALSE(accepted);
}

// Combines the three sets with both paths. Test name suffixes may hold only letters, digits and
// underscores, so the result is MLKEM768AVX2, without the hyphens of PrintTo.
INSTANTIATE_TEST_SUITE_P(ParameterSets, MLKEM,
    testing::Combine(testing::ValuesIn(setCases), testing::ValuesIn(test::arithmeticPaths)),
    [](const testing::TestParamInfo<std::tuple<SetCase, pqc::Path>>& info) {
        return std::string("MLKEM") + std::get<0>(info.param).nobleName + test::pathName(std::get<1>(info.param));
    });
