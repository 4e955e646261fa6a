/*
 * Checks the provider's key-encapsulation groups through OpenSSL's EVP calls against answers
 * computed outside it. The tests run once for each row of groupCases, with a ProviderGroup fixture
 * that loads the module into its own library context. generateKey() and shareOf() produce one
 * side's key and public share, peerKey() turns a share back into a key, and encapsulate() and
 * decapsulate() work on those keys. For hybrid groups a share, ciphertext or secret is two parts
 * end to end, which joined(), kemPartOf() and ecdhPartOf() assemble and cut by the sizes in the
 * row.
 */
#include "Noble.h"
#include "ProviderLibrary.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace zarvo;
using zarvo::test::pattern;

namespace {

// The layouts as the hybrid-group drafts lay them out, written down here independently of the provider.
struct GroupCase
{
    const char* name;
    int codePoint;
    const char* kemSet; // noble's parameter set
    const char* curve; // nullptr for pure ML-KEM
    // Holds for shares, ciphertexts and secrets alike. Pure ML-KEM rows set it to true, so that
    // the ML-KEM part starts at offset 0.
    bool kemFirst;
    // Sizes in bytes. The ECDH ones are 0 for pure ML-KEM, so sums such as kemPublicKey +
    // ecdhPublic are right for those rows too.
    int kemPublicKey, kemSecretKey, kemCiphertext, ecdhPublic, ecdhSecret;
};

// googletest finds this by argument-dependent lookup and prints the group's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const GroupCase& group, std::ostream* out)
{
    *out << group.name;
}

// An X25519MLKEM768 share is 1184 + 32 = 1216 bytes and its ciphertext 1088 + 32 = 1120.
// SecP256r1MLKEM768 puts its 65-byte point first, so its share is 65 + 1184 = 1249.
const GroupCase groupCases[] = {
    { "X25519MLKEM768", 0x11EC, "768", "X25519", true, 1184, 2400, 1088, 32, 32 },
    { "SecP256r1MLKEM768", 0x11EB, "768", "P-256", false, 1184, 2400, 1088, 65, 32 },
    { "SecP384r1MLKEM1024", 0x11ED, "1024", "P-384", false, 1568, 3168, 1568, 97, 48 },
    { "MLKEM512", 0x0200, "512", nullptr, true, 800, 1632, 768, 0, 0 },
    { "MLKEM768", 0x0201, "768", nullptr, true, 1184, 2400, 1088, 0, 0 },
    { "MLKEM1024", 0x0202, "1024", nullptr, true, 1568, 3168, 1568, 0, 0 },
};

// Joins the ML-KEM part and the ECDH part in the group's order.
QByteArray joined(const GroupCase& group, const QByteArray& kemPart, const QByteArray& ecdhPart)
{
    return group.kemFirst ? kemPart + ecdhPart : ecdhPart + kemPart;
}

// The ML-KEM part of a share or ciphertext of `kemBytes`, and the ECDH part.
QByteArray kemPartOf(const GroupCase& group, const QByteArray& bytes, int kemBytes)
{
    // In a SecP256r1MLKEM768 ciphertext the ML-KEM part is the 1088 bytes from offset 65. The
    // caller passes kemPublicKey for a share and kemCiphertext for a ciphertext.
    return group.kemFirst ? bytes.left(kemBytes) : bytes.mid(group.ecdhPublic, kemBytes);
}
QByteArray ecdhPartOf(const GroupCase& group, const QByteArray& bytes, int kemBytes)
{
    // Empty for a pure group, where the ML-KEM part already takes up everything.
    return group.kemFirst ? bytes.mid(kemBytes) : bytes.left(group.ecdhPublic);
}

using test::Pkey;
using test::PkeyContext;

// What libssl does for each side of a key share.
Pkey generateKey(OSSL_LIB_CTX* libctx, const char* group)
{
    EVP_PKEY* key = nullptr;
    PkeyContext context(EVP_PKEY_CTX_new_from_name(libctx, group, nullptr));
    // The group name serves both as the key type to fetch and as the group to set. It can be set
    // only after the init call, which chooses the operation the parameter applies to.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_CTX_set_group_name(context.get(), group) != 1
        || EVP_PKEY_keygen(context.get(), &key) != 1)
        return nullptr;
    return Pkey(key);
}

// Builds a key from the other side's share: parameter generation gives a key that knows its group
// but holds no key material, then the encoded share is put into it. The result has no private
// half. Null means that the group or the share was refused.
Pkey peerKey(OSSL_LIB_CTX* libctx, const char* group, const QByteArray& share)
{
    EVP_PKEY* key = nullptr;
    PkeyContext context(EVP_PKEY_CTX_new_from_name(libctx, group, nullptr));
    if (!context || EVP_PKEY_paramgen_init(context.get()) != 1 || EVP_PKEY_CTX_set_group_name(context.get(), group) != 1
        || EVP_PKEY_paramgen(context.get(), &key) != 1)
        return nullptr;
    // Owned before the share is set, so that a refused share still frees the key.
    Pkey owned(key);
    if (EVP_PKEY_set1_encoded_public_key(key, test::data(share), std::size_t(share.size())) != 1)
        return nullptr;
    return owned;
}

// OpenSSL allocates the buffer and the caller has to free it, so the bytes are copied out first.
// On failure the length is 0 and the share comes back empty.
QByteArray shareOf(EVP_PKEY* key)
{
    unsigned char* bytes = nullptr;
    const std::size_t length = EVP_PKEY_get1_encoded_public_key(key, &bytes);
    QByteArray share(reinterpret_cast<const char*>(bytes), qsizetype(length));
    OPENSSL_free(bytes);
    return share;
}

// The ciphertext is what the other side needs to reach the same secret. Both are in the group's
// order.
struct Encapsulation
{
    QByteArray ciphertext;
    QByteArray secret;
};

// Asks for the two sizes with null buffers first, then calls again to fill buffers of those sizes.
// A refusal in either call gives nullopt, so callers do not learn which step failed.
std::optional<Encapsulation> encapsulate(OSSL_LIB_CTX* libctx, EVP_PKEY* peer)
{
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(libctx, peer, nullptr));
    std::size_t ciphertextLength = 0, secretLength = 0;
    if (!context || EVP_PKEY_encapsulate_init(context.get(), nullptr) != 1
        || EVP_PKEY_encapsulate(context.get(), nullptr, &ciphertextLength, nullptr, &secretLength) != 1)
        return std::nullopt;
    Encapsulation result { QByteArray(qsizetype(ciphertextLength), '\0'), QByteArray(qsizetype(secretLength), '\0') };
    // The lengths go in as the room available and come out as the bytes written, which is why both
    // arrays are resized afterwards.
    if (EVP_PKEY_encapsulate(
            context.get(), test::data(result.ciphertext), &ciphertextLength, test::data(result.secret), &secretLength)
        != 1)
        return std::nullopt;
    result.ciphertext.resize(qsizetype(ciphertextLength));
    result.secret.resize(qsizetype(secretLength));
    return result;
}

// Needs a key with its private half. It makes the same two calls as encapsulate(), but passes the
// ciphertext to both, so a wrong length may be refused as early as the size query.
std::optional<QByteArray> decapsulate(OSSL_LIB_CTX* libctx, EVP_PKEY* own, const QByteArray& ciphertext)
{
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr));
    std::size_t secretLength = 0;
    if (!context || EVP_PKEY_decapsulate_init(context.get(), nullptr) != 1
        || EVP_PKEY_decapsulate(
               context.get(), nullptr, &secretLength, test::data(ciphertext), std::size_t(ciphertext.size()))
            != 1)
        return std::nullopt;
    QByteArray secret(qsizetype(secretLength), '\0');
    if (EVP_PKEY_decapsulate(
            context.get(), test::data(secret), &secretLength, test::data(ciphertext), std::size_t(ciphertext.size()))
        != 1)
        return std::nullopt;
    secret.resize(qsizetype(secretLength));
    return secret;
}

class ProviderGroup : public testing::TestWithParam<GroupCase>
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests need not check
    // the library themselves.
    void SetUp() override { ASSERT_TRUE(m_library.ready()) << "module " ZARVO_PROVIDER_PATH " did not load"; }

    // A fixture member, so it is destroyed after the keys and contexts that a test body keeps as
    // locals.
    test::ProviderLibrary m_library { true };
};

} // namespace

// Both directions on fixed seeds: noble and Node.js hold one side with fixed keys, the provider the other.
TEST_P(ProviderGroup, encapsulationAndDecapsulation_agreeWithNobleAndNode)
{
    const GroupCase& group = GetParam();
    const bool hybrid = group.curve != nullptr;
    // P-256 and P-384 private keys must be below the group order: a small leading byte sees to it.
    const QByteArray clientEcdhPrivate = pattern(group.ecdhSecret ? group.ecdhSecret : 32, 7, 1);
    // The length 32 for pure groups is only a filler: without a curve neither ECDH key is sent.
    const QByteArray serverEcdhPrivate = pattern(group.ecdhSecret ? group.ecdhSecret : 32, 29, 3);
    const QByteArray kemSeed = pattern(64, 13, 5);
    const QByteArray kemMessage = pattern(32, 17, 2);

    // The provider's own key: noble encapsulates to it with a fixed message and a fixed ECDH key.
    const Pkey providerKey = generateKey(m_library.get(), group.name);
    ASSERT_TRUE(providerKey);
    const QByteArray providerShare = shareOf(providerKey.get());
    // Checked before the share is cut up, since kemPartOf() and ecdhPartOf() would slice a share
    // of another size in the wrong places.
    ASSERT_EQ(providerShare.size(), group.kemPublicKey + group.ecdhPublic);

    // Answers are read back by position: 0 is the fixed ML-KEM key pair, 1 the encapsulation to
    // the provider's share, and for hybrids 2 the client's ECDH public key, 3 the server's and 4
    // the server's ECDH secret. A request inserted in between shifts the indices below.
    QJsonArray requests {
        QJsonObject { { "op", "kem_keygen" }, { "set", group.kemSet }, { "seed", test::hex(kemSeed) } },
        QJsonObject { { "op", "kem_encaps" }, { "set", group.kemSet },
            { "publicKey", test::hex(kemPartOf(group, providerShare, group.kemPublicKey)) },
            { "message", test::hex(kemMessage) } },
    };
    if (hybrid) {
        requests.append(QJsonObject {
            { "op", "ecdh_public" }, { "curve", group.curve }, { "privateKey", test::hex(clientEcdhPrivate) } });
        requests.append(QJsonObject {
            { "op", "ecdh_public" }, { "curve", group.curve }, { "privateKey", test::hex(serverEcdhPrivate) } });
        // The server's fixed private key meets the provider's public part here; the provider has
        // to reach the same secret from its own private key and the server's public one.
        requests.append(QJsonObject { { "op", "ecdh_derive" }, { "curve", group.curve },
            { "privateKey", test::hex(serverEcdhPrivate) },
            { "publicKey", test::hex(ecdhPartOf(group, providerShare, group.kemPublicKey)) } });
    }
    const auto first = test::askNoble(requests);
    // Guards the indexing that follows, as a short answer has no element 2, 3 or 4.
    ASSERT_EQ(first.size(), requests.size());
    const QByteArray clientEcdhPublic = hybrid ? test::bytesOf(first[2], "publicKey") : QByteArray();
    const QByteArray serverEcdhPublic = hybrid ? test::bytesOf(first[3], "publicKey") : QByteArray();
    const QByteArray serverEcdhSecret = hybrid ? test::bytesOf(first[4], "secret") : QByteArray();

    // Decapsulation through the provider of what noble and Node.js made.
    const QByteArray ciphertextToProvider = joined(group, test::bytesOf(first[1], "ciphertext"), serverEcdhPublic);
    ASSERT_EQ(ciphertextToProvider.size(), group.kemCiphertext + group.ecdhPublic);
    const auto opened = decapsulate(m_library.get(), providerKey.get(), ciphertextToProvider);
    ASSERT_TRUE(opened);
    // The secret is joined in the same order as the share: ML-KEM first for X25519MLKEM768, ECDH
    // first for the two SecP groups. Hex keeps a mismatch readable.
    EXPECT_EQ(test::hex(*opened), test::hex(joined(group, test::bytesOf(first[1], "sharedSecret"), serverEcdhSecret)));

    // Encapsulation through the provider to the fixed client share.
    const QByteArray clientShare = joined(group, test::bytesOf(first[0], "publicKey"), clientEcdhPublic);
    const Pkey clientKey = peerKey(m_library.get(), group.name, clientShare);
    ASSERT_TRUE(clientKey);
    // No message can be passed in here, so the ciphertext has no fixed value to compare with.
    // Instead the other implementation opens it below and the two secrets must match.
    const auto sealed = encapsulate(m_library.get(), clientKey.get());
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->ciphertext.size(), group.kemCiphertext + group.ecdhPublic);
    // The ML-KEM secret is 32 bytes at each level, so this is 32 for pure groups, 64 for
    // X25519MLKEM768 and 32 + 48 = 80 for SecP384r1MLKEM1024.
    ASSERT_EQ(sealed->secret.size(), 32 + group.ecdhSecret);

    QJsonArray second { QJsonObject { { "op", "kem_decaps" }, { "set", group.kemSet },
        { "secretKey", test::hex(test::bytesOf(first[0], "secretKey")) },
        { "ciphertext", test::hex(kemPartOf(group, sealed->ciphertext, group.kemCiphertext)) } } };
    // The ECDH part of the ciphertext is the provider's public key for this encapsulation; with
    // the client's fixed private key it gives the second half of the secret.
    if (hybrid)
        second.append(QJsonObject { { "op", "ecdh_derive" }, { "curve", group.curve },
            { "privateKey", test::hex(clientEcdhPrivate) },
            { "publicKey", test::hex(ecdhPartOf(group, sealed->ciphertext, group.kemCiphertext)) } });
    const auto answers = test::askNoble(second);
    ASSERT_EQ(answers.size(), second.size());
    EXPECT_EQ(test::hex(sealed->secret),
        test::hex(joined(group, test::bytesOf(answers[0], "sharedSecret"),
            hybrid ? test::bytesOf(answers[1], "secret") : QByteArray())));
}

TEST_P(ProviderGroup, malformedSharesAndCiphertexts_areRefused)
{
    const GroupCase& group = GetParam();
    const Pkey own = generateKey(m_library.get(), group.name);
    ASSERT_TRUE(own);
    const QByteArray share = shareOf(own.get());
    struct Case
    {
        const char* name;
        QByteArray share;
    };
    QByteArray unreduced = share;
    // The ML-KEM part's first 12-bit value becomes 4095, which no key may hold.
    const qsizetype kemStart = group.kemFirst ? 0 : group.ecdhPublic;
    // Values are packed in little-endian order: 0xff supplies the low eight bits and the low half
    // of the next byte the upper four, 0xfff = 4095, while the highest reduced value is 3328. The
    // upper half of that byte belongs to the second value and is kept.
    unreduced[kemStart] = '\xff';
    unreduced[kemStart + 1] = static_cast<char>(unreduced[kemStart + 1] | 0x0f);
    std::vector<Case> shares {
        { "one byte short", share.chopped(1) },
        { "one byte long", share + '\0' },
        { "empty", QByteArray() },
    };
    // An ML-KEM key with an unreduced coefficient fails at encapsulation, not when set.
    std::vector<Case> unusable { { "unreduced ML-KEM key", unreduced } };
    // These are the lengths of uncompressed P-256 and P-384 points, so the point cases leave out
    // X25519 (32) and pure ML-KEM (0).
    if (group.ecdhPublic == 65 || group.ecdhPublic == 97) {
        QByteArray offCurve = share;
        // The last byte of the point is the lowest byte of y. Flipping one bit keeps x and the
        // length but breaks the curve equation.
        offCurve[group.ecdhPublic - 1] = static_cast<char>(offCurve[group.ecdhPublic - 1] ^ 1);
        unusable.push_back({ "point off the curve", offCurve });
        QByteArray compressed = share;
        // The ECDH part comes first in these groups, so byte 0 is the point's format marker. 0x02
        // announces a compressed point, though the length stays that of an uncompressed one.
        compressed[0] = '\x02';
        unusable.push_back({ "compressed point marker", compressed });
    }
    for (const Case& c : shares) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(peerKey(m_library.get(), group.name, c.share));
    }
    // Unlike the wrong lengths above, these shares must be accepted by peerKey() and fail only in
    // encapsulate(); the assertion on peer pins down that split.
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        const Pkey peer = peerKey(m_library.get(), group.name, c.share);
        ASSERT_TRUE(peer);
        EXPECT_FALSE(encapsulate(m_library.get(), peer.get()));
    }

    // The untouched share has to work first, so that the refusals after it are due to the altered
    // ciphertext length or the missing private key.
    const Pkey peer = peerKey(m_library.get(), group.name, share);
    ASSERT_TRUE(peer);
    const auto sealed = encapsulate(m_library.get(), peer.get());
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(decapsulate(m_library.get(), own.get(), sealed->ciphertext.chopped(1)));
    EXPECT_FALSE(decapsulate(m_library.get(), own.get(), sealed->ciphertext + '\0'));
    // A key made from a share alone has nothing to decapsulate with.
    EXPECT_FALSE(decapsulate(m_library.get(), peer.get(), sealed->ciphertext));
    // The refusals above can leave entries in the thread's OpenSSL error queue, which later tests
    // in this process would otherwise find.
    ERR_clear_error();
}

// The group names double as test names, which googletest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, ProviderGroup, testing::ValuesIn(groupCases),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });
