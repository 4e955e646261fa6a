#include "FixedVaultKem.h"
#include "TestSupport.h"

#include "ZarvoOpenSSL/OpenSSLLibrary.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoTunnel/Core/TLSGroupSupport.h"
#include "ZarvoVaultFormat/VaultCipher.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A client without libcrypto: every OpenSSL call fails as OpenSSL reports failure, the callers' error paths carry
// it, and the vault's error says what to install. One test per program: the namespace is the whole process's.
TEST(OpenSSLWithoutLibraryTest, callsFailAndTheVaultSaysWhichPackageIsMissing)
{
    ZARVO_SKIP_UNLESS_ROOT("a mount namespace");
    const auto hidden = test::hideFileFromThisProcess(QStringLiteral(CRYPTO_LIBRARY_FILE));
    ASSERT_TRUE(hidden.has_value()) << hidden.error().toStdString();

    struct Call
    {
        const char* name;
        bool failed;
    };
    unsigned char buffer[64] = {};
    size_t length = sizeof buffer;
    int written = 0;
    const Call calls[] = {
        { "EVP_sha256", EVP_sha256() == nullptr },
        { "EVP_aes_256_gcm", EVP_aes_256_gcm() == nullptr },
        { "EVP_MD_CTX_new", EVP_MD_CTX_new() == nullptr },
        { "EVP_DigestInit_ex", EVP_DigestInit_ex(nullptr, nullptr, nullptr) == 0 },
        { "EVP_CIPHER_CTX_new", EVP_CIPHER_CTX_new() == nullptr },
        { "EVP_EncryptUpdate", EVP_EncryptUpdate(nullptr, buffer, &written, buffer, 1) == 0 },
        { "EVP_DigestVerify", EVP_DigestVerify(nullptr, buffer, 64, buffer, 1) < 0 },
        { "EVP_PKEY_Q_keygen", EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519") == nullptr },
        { "EVP_PKEY_get_id", EVP_PKEY_get_id(nullptr) == EVP_PKEY_NONE },
        { "EVP_PKEY_get_raw_public_key", EVP_PKEY_get_raw_public_key(nullptr, buffer, &length) == 0 },
        { "EVP_KDF_fetch", EVP_KDF_fetch(nullptr, "HKDF", nullptr) == nullptr },
        { "BIO_new", BIO_new(BIO_s_mem()) == nullptr },
        { "RAND_bytes", RAND_bytes(buffer, 16) == 0 },
        { "OSSL_PROVIDER_try_load", OSSL_PROVIDER_try_load(nullptr, "default", 1) == nullptr },
        { "OSSL_PROVIDER_unload", OSSL_PROVIDER_unload(nullptr) == 0 },
        { "OSSL_LIB_CTX_new", OSSL_LIB_CTX_new() == nullptr },
        { "TLS_client_method", TLS_client_method() == nullptr },
        { "SSL_CTX_new", SSL_CTX_new(nullptr) == nullptr },
        { "SSL_CTX_new_ex", SSL_CTX_new_ex(nullptr, nullptr, nullptr) == nullptr },
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_TRUE(call.failed);
    }

    // The callers carry it.
    const auto key = SigningKey::generate();
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().code, SignatureError::Code::signingFailed);
    EXPECT_FALSE(TLSGroupSupport::supportsTLSGroup(QStringLiteral("x25519")));
    EXPECT_TRUE(TLSGroupSupport::groupsWithProvider({}).isEmpty());
    EXPECT_TRUE(VaultCipher::contentKey(test::FixedVaultKem::secret(), QStringLiteral("w1")).isEmpty());
    test::FixedVaultKem kem;
    const auto sealed = VaultCipher::seal(kem, {}, QStringLiteral("w1"), QStringLiteral("secret text"));
    ASSERT_FALSE(sealed.has_value());
    const QString text = sealed.error().description();
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("The cryptography library failed to derive the content key: "
                                               "The library libcrypto.so.3 could not be loaded")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Install the libssl3 package.")));
}

} // namespace
} // namespace zarvo
