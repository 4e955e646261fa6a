/*
 * Exercises the liboqs-style interface the way a client would: look up an algorithm by name, read
 * its sizes, call through the object and free it. The tests cover calls through the object's own
 * function pointers as well as the OQS_ functions that take the object. Names that are not offered
 * must give a null object.
 */
#include "ZarvoFoundation/OQSInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Code written for liboqs reads the sizes from the objects and calls through them.
TEST(OQSInterface, objects_carryLiboqsNamesAndSizes)
{
    OQS_KEM* kem = OQS_KEM_new(OQS_KEM_alg_ml_kem_768);
    // Stops before a null object is dereferenced; the same check guards the other lookups that
    // should succeed.
    ASSERT_NE(kem, nullptr);
    EXPECT_STREQ(kem->method_name, "ML-KEM-768");
    EXPECT_EQ(kem->length_public_key, 1184u);
    EXPECT_EQ(kem->length_secret_key, 2400u);
    EXPECT_EQ(kem->length_ciphertext, 1088u);
    EXPECT_EQ(kem->length_shared_secret, 32u);
    std::vector<uint8_t> publicKey(kem->length_public_key), secretKey(kem->length_secret_key);
    std::vector<uint8_t> ciphertext(kem->length_ciphertext), sent(32), received(32);
    // Calls the function pointers stored in the object, while the round-trip test below goes
    // through the OQS_KEM_ functions.
    ASSERT_EQ(kem->keypair(publicKey.data(), secretKey.data()), OQS_SUCCESS);
    ASSERT_EQ(kem->encaps(ciphertext.data(), sent.data(), publicKey.data()), OQS_SUCCESS);
    ASSERT_EQ(kem->decaps(received.data(), ciphertext.data(), secretKey.data()), OQS_SUCCESS);
    EXPECT_EQ(sent, received);
    OQS_KEM_free(kem);

    OQS_SIG* sig = OQS_SIG_new(OQS_SIG_alg_ml_dsa_65);
    ASSERT_NE(sig, nullptr);
    EXPECT_STREQ(sig->method_name, "ML-DSA-65");
    EXPECT_EQ(sig->length_public_key, 1952u);
    EXPECT_EQ(sig->length_secret_key, 4032u);
    EXPECT_EQ(sig->length_signature, 3309u);
    OQS_SIG_free(sig);
}

TEST(OQSInterface, everyKemParameterSet_roundTripsThroughItsObject)
{
    // Expected values are written out and compared with the object's fields, including the claimed
    // NIST level of 1, 3 or 5.
    struct Case
    {
        const char* name;
        size_t publicKey, secretKey, ciphertext;
        uint8_t level;
    };
    const Case cases[] = {
        { OQS_KEM_alg_ml_kem_512, 800, 1632, 768, 1 },
        { OQS_KEM_alg_ml_kem_768, 1184, 2400, 1088, 3 },
        { OQS_KEM_alg_ml_kem_1024, 1568, 3168, 1568, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OQS_KEM* kem = OQS_KEM_new(c.name);
        ASSERT_NE(kem, nullptr);
        EXPECT_STREQ(kem->method_name, c.name);
        EXPECT_EQ(kem->claimed_nist_level, c.level);
        EXPECT_EQ(kem->length_public_key, c.publicKey);
        EXPECT_EQ(kem->length_secret_key, c.secretKey);
        EXPECT_EQ(kem->length_ciphertext, c.ciphertext);
        // Buffers are sized from the table and not from the object, so the numbers above must be
        // right for the calls to stay within them.
        std::vector<uint8_t> publicKey(c.publicKey), secretKey(c.secretKey), ciphertext(c.ciphertext);
        std::vector<uint8_t> sent(32), received(32);
        ASSERT_EQ(OQS_KEM_keypair(kem, publicKey.data(), secretKey.data()), OQS_SUCCESS);
        ASSERT_EQ(OQS_KEM_encaps(kem, ciphertext.data(), sent.data(), publicKey.data()), OQS_SUCCESS);
        ASSERT_EQ(OQS_KEM_decaps(kem, received.data(), ciphertext.data(), secretKey.data()), OQS_SUCCESS);
        EXPECT_EQ(sent, received);
        OQS_KEM_free(kem);
    }
}

// Names have to match exactly: "ml-kem-768" in lower case is refused although "ML-KEM-768" is
// offered, and so is the empty name.
TEST(OQSInterface, otherAlgorithms_areNotOffered)
{
    // Kyber768 is the round-3 scheme, not the same as ML-KEM-768, so it is not answered for.
    for (const char* name : { "Kyber768", "Kyber512", "ML-KEM-2048", "ml-kem-768", "" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OQS_KEM_new(name), nullptr);
    }
    for (const char* name : { "ML-DSA-44", "Dilithium3", "" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OQS_SIG_new(name), nullptr);
    }
    EXPECT_EQ(OQS_KEM_new(nullptr), nullptr);
    // A null object has to be answered with an error before the other arguments matter.
    EXPECT_EQ(OQS_SIG_keypair(nullptr, nullptr, nullptr), OQS_ERROR);
}

TEST(OQSInterface, sign_reportsTheSignatureLength)
{
    OQS_SIG* sig = OQS_SIG_new(OQS_SIG_alg_ml_dsa_65);
    ASSERT_NE(sig, nullptr);
    std::vector<uint8_t> publicKey(1952), secretKey(4032), signature(3309);
    ASSERT_EQ(OQS_SIG_keypair(sig, publicKey.data(), secretKey.data()), OQS_SUCCESS);
    const uint8_t message[] = "policy";
    // Starts at 0, so the 3309 checked below can only have come from the sign call.
    size_t length = 0;
    ASSERT_EQ(OQS_SIG_sign(sig, signature.data(), &length, message, sizeof message, secretKey.data()), OQS_SUCCESS);
    EXPECT_EQ(length, 3309u);
    // sizeof counts the terminating zero, so 7 bytes are signed and 7 have to be verified.
    EXPECT_EQ(OQS_SIG_verify(sig, message, sizeof message, signature.data(), length, publicKey.data()), OQS_SUCCESS);
    // Leaving out that zero gives a 6-byte message, which the signature does not cover.
    EXPECT_EQ(OQS_SIG_verify(sig, message, sizeof message - 1, signature.data(), length, publicKey.data()), OQS_ERROR);
    OQS_SIG_free(sig);
}
