#include "ZarvoPQC/MLKEM.h"
#include "Noble.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zarvo;
using zarvo::test::data;
using zarvo::test::pattern;
namespace mlkem = zarvo::pqc::mlkem;

namespace {

struct KEMKeyPair
{
    QByteArray publicKey { mlkem::publicKeyBytes, '\0' };
    QByteArray secretKey { mlkem::secretKeyBytes, '\0' };
};

KEMKeyPair kemKeypairFromSeed(const QByteArray& seed)
{
    KEMKeyPair pair;
    mlkem::keypairFromSeed(data(seed), data(pair.publicKey), data(pair.secretKey));
    return pair;
}

QByteArray decapsulate(const QByteArray& secretKey, const QByteArray& ciphertext)
{
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    EXPECT_TRUE(mlkem::decapsulate(data(secretKey), data(ciphertext), data(sharedSecret)));
    return sharedSecret;
}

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

} // namespace

TEST(MLKEM, keysCiphertextAndSecret_matchNobleForEverySeed)
{
    QJsonArray requests;
    for (const KEMSeedCase& c : kemSeedCases) {
        requests.append(QJsonObject { { "op", "kem_keygen" }, { "seed", test::hex(c.seed) } });
        // noble encapsulates to its own key, so the ciphertext comparison also covers its key.
        requests.append(QJsonObject { { "op", "kem_encaps" },
            { "publicKey", test::hex(kemKeypairFromSeed(c.seed).publicKey) }, { "message", test::hex(c.message) } });
    }
    const auto answers = test::askNoble(requests);
    ASSERT_EQ(answers.size(), requests.size());

    for (int i = 0; i < int(std::size(kemSeedCases)); ++i) {
        const KEMSeedCase& c = kemSeedCases[i];
        SCOPED_TRACE(c.name);
        const KEMKeyPair ours = kemKeypairFromSeed(c.seed);
        EXPECT_EQ(test::hex(ours.publicKey), test::hex(test::bytesOf(answers[2 * i], "publicKey")));
        EXPECT_EQ(test::hex(ours.secretKey), test::hex(test::bytesOf(answers[2 * i], "secretKey")));

        QByteArray ciphertext(mlkem::ciphertextBytes, '\0');
        QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
        ASSERT_TRUE(
            mlkem::encapsulateWithMessage(data(ours.publicKey), data(c.message), data(ciphertext), data(sharedSecret)));
        EXPECT_EQ(test::hex(ciphertext), test::hex(test::bytesOf(answers[2 * i + 1], "ciphertext")));
        EXPECT_EQ(test::hex(sharedSecret), test::hex(test::bytesOf(answers[2 * i + 1], "sharedSecret")));
        EXPECT_EQ(decapsulate(ours.secretKey, ciphertext), sharedSecret);
    }
}

TEST(MLKEM, randomKeysAndCiphertexts_workAcrossBothImplementations)
{
    KEMKeyPair ours;
    ASSERT_TRUE(mlkem::keypair(data(ours.publicKey), data(ours.secretKey)));
    QByteArray ciphertext(mlkem::ciphertextBytes, '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    ASSERT_TRUE(mlkem::encapsulate(data(ours.publicKey), data(ciphertext), data(sharedSecret)));

    const auto answers = test::askNoble({
        QJsonObject { { "op", "kem_encaps" }, { "publicKey", test::hex(ours.publicKey) } },
        QJsonObject { { "op", "kem_decaps" }, { "secretKey", test::hex(ours.secretKey) },
            { "ciphertext", test::hex(ciphertext) } },
    });
    ASSERT_EQ(answers.size(), 2);
    // noble's own random ciphertext opens with our key, and ours opens in noble.
    EXPECT_EQ(decapsulate(ours.secretKey, test::bytesOf(answers[0], "ciphertext")),
        test::bytesOf(answers[0], "sharedSecret"));
    EXPECT_EQ(test::bytesOf(answers[1], "sharedSecret"), sharedSecret);
}

TEST(MLKEM, alteredCiphertext_isImplicitlyRejectedAsNobleDoes)
{
    const KEMKeyPair pair = kemKeypairFromSeed(pattern(64, 5, 1));
    const QByteArray message = pattern(32, 3, 9);
    QByteArray ciphertext(mlkem::ciphertextBytes, '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    ASSERT_TRUE(
        mlkem::encapsulateWithMessage(data(pair.publicKey), data(message), data(ciphertext), data(sharedSecret)));

    const int flippedBits[] = { 0, 7, 8 * 500 + 3, 8 * 960, 8 * int(mlkem::ciphertextBytes) - 1 };
    QJsonArray requests;
    QList<QByteArray> altered;
    for (int bit : flippedBits) {
        QByteArray copy = ciphertext;
        copy[bit / 8] = static_cast<char>(copy[bit / 8] ^ (1 << (bit % 8)));
        altered << copy;
        requests.append(QJsonObject {
            { "op", "kem_decaps" }, { "secretKey", test::hex(pair.secretKey) }, { "ciphertext", test::hex(copy) } });
    }
    const auto answers = test::askNoble(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (int i = 0; i < altered.size(); ++i) {
        SCOPED_TRACE(flippedBits[i]);
        const QByteArray rejected = decapsulate(pair.secretKey, altered[i]);
        EXPECT_NE(rejected, sharedSecret);
        EXPECT_EQ(rejected, test::bytesOf(answers[i], "sharedSecret"));
    }
}

TEST(MLKEM, publicKeyWithUnreducedCoefficient_isRefused)
{
    KEMKeyPair pair = kemKeypairFromSeed(pattern(64, 1, 0));
    // The first 12-bit value becomes 4095, which is not below q.
    pair.publicKey[0] = '\xff';
    pair.publicKey[1] = static_cast<char>(pair.publicKey[1] | 0x0f);
    QByteArray ciphertext(mlkem::ciphertextBytes, '\0');
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    EXPECT_FALSE(mlkem::encapsulateWithMessage(
        data(pair.publicKey), data(QByteArray(32, '\0')), data(ciphertext), data(sharedSecret)));
}

TEST(MLKEM, secretKeyWithWrongPublicKeyHash_isRefused)
{
    KEMKeyPair pair = kemKeypairFromSeed(pattern(64, 1, 0));
    pair.secretKey[2400 - 64] = static_cast<char>(pair.secretKey[2400 - 64] ^ 1);
    QByteArray sharedSecret(mlkem::sharedSecretBytes, '\0');
    EXPECT_FALSE(
        mlkem::decapsulate(data(pair.secretKey), data(QByteArray(mlkem::ciphertextBytes, '\0')), data(sharedSecret)));
}
