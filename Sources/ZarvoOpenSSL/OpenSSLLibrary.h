#pragma once

#include "ZarvoFoundation/RuntimeLibrary.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <expected>

// libcrypto and libssl are opened on the first call of any of their functions, not linked, so a client that
// signs, encrypts and connects nothing never maps them (their relocated data alone is ~460 KiB of private
// memory). The OpenSSL functions the linked libraries call are defined here and go through these tables;
// while a library cannot be opened they fail as OpenSSL reports failure (NULL, 0 or below), and
// ERR_reason_error_string then returns the library's error text with its next step.
// Only programs that ask for it link this (ZARVO_OPENSSL_ON_FIRST_USE); the definitions are hidden, so a
// libssl that Qt's TLS plugin loads later binds to the real libcrypto, never to these.
namespace zarvo::OpenSSLLibrary {

struct CryptoFunctions
{
    decltype(&BIO_ctrl) bioCtrl = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&BIO_new) bioNew = nullptr;
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_s_mem) bioSMem = nullptr;
    decltype(&ERR_clear_error) errClearError = nullptr;
    decltype(&ERR_peek_last_error) errPeekLastError = nullptr;
    decltype(&ERR_reason_error_string) errReasonErrorString = nullptr;
    decltype(&EVP_CIPHER_CTX_ctrl) cipherCtxCtrl = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherCtxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_new) cipherCtxNew = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestSign) digestSign = nullptr;
    decltype(&EVP_DigestSignInit) digestSignInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_KDF_CTX_free) kdfCtxFree = nullptr;
    decltype(&EVP_KDF_CTX_new) kdfCtxNew = nullptr;
    decltype(&EVP_KDF_derive) kdfDerive = nullptr;
    decltype(&EVP_KDF_fetch) kdfFetch = nullptr;
    decltype(&EVP_KDF_free) kdfFree = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_PKEY_Q_keygen) pkeyQKeygen = nullptr;
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_PKEY_get_id) pkeyGetId = nullptr;
    decltype(&EVP_PKEY_get_raw_public_key) pkeyGetRawPublicKey = nullptr;
    decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&OSSL_LIB_CTX_free) libCtxFree = nullptr;
    decltype(&OSSL_LIB_CTX_new) libCtxNew = nullptr;
    decltype(&OSSL_PARAM_construct_end) paramConstructEnd = nullptr;
    decltype(&OSSL_PARAM_construct_octet_string) paramConstructOctetString = nullptr;
    decltype(&OSSL_PARAM_construct_utf8_string) paramConstructUtf8String = nullptr;
    decltype(&OSSL_PROVIDER_try_load) providerTryLoad = nullptr;
    decltype(&OSSL_PROVIDER_unload) providerUnload = nullptr;
    decltype(&PEM_read_bio_PUBKEY) pemReadBioPubkey = nullptr;
    decltype(&PEM_read_bio_PrivateKey) pemReadBioPrivateKey = nullptr;
    decltype(&PEM_write_bio_PUBKEY) pemWriteBioPubkey = nullptr;
    decltype(&PEM_write_bio_PrivateKey) pemWriteBioPrivateKey = nullptr;
    decltype(&RAND_bytes) randBytes = nullptr;
};

struct SSLFunctions
{
    decltype(&SSL_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&SSL_CTX_free) ctxFree = nullptr;
    decltype(&SSL_CTX_new) ctxNew = nullptr;
    decltype(&SSL_CTX_new_ex) ctxNewEx = nullptr;
    decltype(&TLS_client_method) tlsClientMethod = nullptr;
};

inline constexpr const char* cryptoSoname = "libcrypto.so.3";
inline constexpr const char* sslSoname = "libssl.so.3";
// Debian installs both in one package.
inline constexpr const char* package = "libssl3";

// Open a library and bind its table.
std::expected<BoundLibrary<CryptoFunctions>, RuntimeLibraryError> loadCrypto(const QString& library);
std::expected<BoundLibrary<SSLFunctions>, RuntimeLibraryError> loadSSL(const QString& library);
// The process's libcrypto and libssl, each opened by the first call on any thread and kept open; the error when
// one cannot be.
std::expected<const CryptoFunctions*, RuntimeLibraryError> sharedCrypto();
std::expected<const SSLFunctions*, RuntimeLibraryError> sharedSSL();

// What ERR_peek_last_error gives while libcrypto cannot be opened; ERR_reason_error_string turns it into the
// library's error text.
inline constexpr unsigned long unavailableError = ERR_SYSTEM_FLAG | ELIBACC;

} // namespace zarvo::OpenSSLLibrary
