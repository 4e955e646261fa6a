#include "ZarvoOpenSSL/OpenSSLLibrary.h"

#include <cstdarg>
#include <strings.h>

namespace zarvo::OpenSSLLibrary {

std::expected<BoundLibrary<CryptoFunctions>, RuntimeLibraryError> loadCrypto(const QString& library)
{
    CryptoFunctions table;
    return openBound(library, QString::fromLatin1(package), table,
        { { "BIO_ctrl", table.bioCtrl }, { "BIO_free", table.bioFree }, { "BIO_new", table.bioNew },
            { "BIO_new_mem_buf", table.bioNewMemBuf }, { "BIO_s_mem", table.bioSMem },
            { "ERR_clear_error", table.errClearError }, { "ERR_peek_last_error", table.errPeekLastError },
            { "ERR_reason_error_string", table.errReasonErrorString }, { "EVP_CIPHER_CTX_ctrl", table.cipherCtxCtrl },
            { "EVP_CIPHER_CTX_free", table.cipherCtxFree }, { "EVP_CIPHER_CTX_new", table.cipherCtxNew },
            { "EVP_DecryptFinal_ex", table.decryptFinal }, { "EVP_DecryptInit_ex", table.decryptInit },
            { "EVP_DecryptUpdate", table.decryptUpdate }, { "EVP_DigestFinal_ex", table.digestFinal },
            { "EVP_DigestInit_ex", table.digestInit }, { "EVP_DigestSign", table.digestSign },
            { "EVP_DigestSignInit", table.digestSignInit }, { "EVP_DigestUpdate", table.digestUpdate },
            { "EVP_DigestVerify", table.digestVerify }, { "EVP_DigestVerifyInit", table.digestVerifyInit },
            { "EVP_EncryptFinal_ex", table.encryptFinal }, { "EVP_EncryptInit_ex", table.encryptInit },
            { "EVP_EncryptUpdate", table.encryptUpdate }, { "EVP_KDF_CTX_free", table.kdfCtxFree },
            { "EVP_KDF_CTX_new", table.kdfCtxNew }, { "EVP_KDF_derive", table.kdfDerive },
            { "EVP_KDF_fetch", table.kdfFetch }, { "EVP_KDF_free", table.kdfFree },
            { "EVP_MD_CTX_free", table.mdCtxFree }, { "EVP_MD_CTX_new", table.mdCtxNew },
            { "EVP_PKEY_Q_keygen", table.pkeyQKeygen }, { "EVP_PKEY_free", table.pkeyFree },
            { "EVP_PKEY_get_id", table.pkeyGetId }, { "EVP_PKEY_get_raw_public_key", table.pkeyGetRawPublicKey },
            { "EVP_aes_256_gcm", table.aes256Gcm }, { "EVP_sha256", table.sha256 },
            { "OSSL_LIB_CTX_free", table.libCtxFree }, { "OSSL_LIB_CTX_new", table.libCtxNew },
            { "OSSL_PARAM_construct_end", table.paramConstructEnd },
            { "OSSL_PARAM_construct_octet_string", table.paramConstructOctetString },
            { "OSSL_PARAM_construct_utf8_string", table.paramConstructUtf8String },
            { "OSSL_PROVIDER_try_load", table.providerTryLoad }, { "OSSL_PROVIDER_unload", table.providerUnload },
            { "PEM_read_bio_PUBKEY", table.pemReadBioPubkey },
            { "PEM_read_bio_PrivateKey", table.pemReadBioPrivateKey },
            { "PEM_write_bio_PUBKEY", table.pemWriteBioPubkey },
            { "PEM_write_bio_PrivateKey", table.pemWriteBioPrivateKey }, { "RAND_bytes", table.randBytes } });
}

std::expected<BoundLibrary<SSLFunctions>, RuntimeLibraryError> loadSSL(const QString& library)
{
    SSLFunctions table;
    return openBound(library, QString::fromLatin1(package), table,
        { { "SSL_CTX_ctrl", table.ctxCtrl }, { "SSL_CTX_free", table.ctxFree }, { "SSL_CTX_new", table.ctxNew },
            { "SSL_CTX_new_ex", table.ctxNewEx }, { "TLS_client_method", table.tlsClientMethod } });
}

// Never closed: keys and contexts of any thread may still use them while the program ends.
std::expected<const CryptoFunctions*, RuntimeLibraryError> sharedCrypto()
{
    static const auto* const loaded = new std::expected<BoundLibrary<CryptoFunctions>, RuntimeLibraryError>(
        loadCrypto(QString::fromLatin1(cryptoSoname)));
    if (!*loaded)
        return std::unexpected(loaded->error());
    return &(*loaded)->functions;
}

std::expected<const SSLFunctions*, RuntimeLibraryError> sharedSSL()
{
    static const auto* const loaded
        = new std::expected<BoundLibrary<SSLFunctions>, RuntimeLibraryError>(loadSSL(QString::fromLatin1(sslSoname)));
    if (!*loaded)
        return std::unexpected(loaded->error());
    return &(*loaded)->functions;
}

} // namespace zarvo::OpenSSLLibrary

namespace {

const zarvo::OpenSSLLibrary::CryptoFunctions* boundCrypto()
{
    const auto loaded = zarvo::OpenSSLLibrary::sharedCrypto();
    return loaded ? *loaded : nullptr;
}

const zarvo::OpenSSLLibrary::SSLFunctions* boundSSL()
{
    const auto loaded = zarvo::OpenSSLLibrary::sharedSSL();
    return loaded ? *loaded : nullptr;
}

const char* unloadedCryptoText()
{
    static const QByteArray text = zarvo::OpenSSLLibrary::sharedCrypto().error().description().toUtf8();
    return text.constData();
}

} // namespace

extern "C" {

long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->bioCtrl(bp, cmd, larg, parg) : 0;
}

int BIO_free(BIO* a)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->bioFree(a) : 0;
}

BIO* BIO_new(const BIO_METHOD* type)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->bioNew(type) : nullptr;
}

BIO* BIO_new_mem_buf(const void* buf, int len)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->bioNewMemBuf(buf, len) : nullptr;
}

const BIO_METHOD* BIO_s_mem(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->bioSMem() : nullptr;
}

void ERR_clear_error(void)
{
    if (const auto* crypto = boundCrypto())
        crypto->errClearError();
}

unsigned long ERR_peek_last_error(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->errPeekLastError() : zarvo::OpenSSLLibrary::unavailableError;
}

const char* ERR_reason_error_string(unsigned long e)
{
    const auto* crypto = boundCrypto();
    if (crypto)
        return crypto->errReasonErrorString(e);
    return e == zarvo::OpenSSLLibrary::unavailableError ? unloadedCryptoText() : nullptr;
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->cipherCtxCtrl(ctx, type, arg, ptr) : 0;
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c)
{
    if (const auto* crypto = boundCrypto())
        crypto->cipherCtxFree(c);
}

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->cipherCtxNew() : nullptr;
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->decryptFinal(ctx, outm, outl) : 0;
}

int EVP_DecryptInit_ex(
    EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key, const unsigned char* iv)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->decryptInit(ctx, cipher, impl, key, iv) : 0;
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->decryptUpdate(ctx, out, outl, in, inl) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestFinal(ctx, md, s) : 0;
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestInit(ctx, type, impl) : 0;
}

int EVP_DigestSign(EVP_MD_CTX* ctx, unsigned char* sigret, size_t* siglen, const unsigned char* tbs, size_t tbslen)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestSign(ctx, sigret, siglen, tbs, tbslen) : 0;
}

int EVP_DigestSignInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestSignInit(ctx, pctx, type, e, pkey) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestUpdate(ctx, d, cnt) : 0;
}

// Below zero: an error, not a signature that fails to verify.
int EVP_DigestVerify(
    EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestVerify(ctx, sigret, siglen, tbs, tbslen) : -1;
}

int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->digestVerifyInit(ctx, pctx, type, e, pkey) : 0;
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->encryptFinal(ctx, out, outl) : 0;
}

int EVP_EncryptInit_ex(
    EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key, const unsigned char* iv)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->encryptInit(ctx, cipher, impl, key, iv) : 0;
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->encryptUpdate(ctx, out, outl, in, inl) : 0;
}

void EVP_KDF_CTX_free(EVP_KDF_CTX* ctx)
{
    if (const auto* crypto = boundCrypto())
        crypto->kdfCtxFree(ctx);
}

EVP_KDF_CTX* EVP_KDF_CTX_new(EVP_KDF* kdf)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->kdfCtxNew(kdf) : nullptr;
}

int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen, const OSSL_PARAM params[])
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->kdfDerive(ctx, key, keylen, params) : 0;
}

EVP_KDF* EVP_KDF_fetch(OSSL_LIB_CTX* libctx, const char* algorithm, const char* properties)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->kdfFetch(libctx, algorithm, properties) : nullptr;
}

void EVP_KDF_free(EVP_KDF* kdf)
{
    if (const auto* crypto = boundCrypto())
        crypto->kdfFree(kdf);
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx)
{
    if (const auto* crypto = boundCrypto())
        crypto->mdCtxFree(ctx);
}

EVP_MD_CTX* EVP_MD_CTX_new(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->mdCtxNew() : nullptr;
}

// The one argument after the type that OpenSSL reads: the bits of an RSA key, the curve of an EC key.
EVP_PKEY* EVP_PKEY_Q_keygen(OSSL_LIB_CTX* libctx, const char* propq, const char* type, ...)
{
    const auto* crypto = boundCrypto();
    if (!crypto)
        return nullptr;
    va_list arguments;
    va_start(arguments, type);
    EVP_PKEY* key = nullptr;
    if (type && strcasecmp(type, "RSA") == 0)
        key = crypto->pkeyQKeygen(libctx, propq, type, va_arg(arguments, size_t));
    else if (type && strcasecmp(type, "EC") == 0)
        key = crypto->pkeyQKeygen(libctx, propq, type, va_arg(arguments, char*));
    else
        key = crypto->pkeyQKeygen(libctx, propq, type);
    va_end(arguments);
    return key;
}

void EVP_PKEY_free(EVP_PKEY* pkey)
{
    if (const auto* crypto = boundCrypto())
        crypto->pkeyFree(pkey);
}

int EVP_PKEY_get_id(const EVP_PKEY* pkey)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pkeyGetId(pkey) : EVP_PKEY_NONE;
}

int EVP_PKEY_get_raw_public_key(const EVP_PKEY* pkey, unsigned char* pub, size_t* len)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pkeyGetRawPublicKey(pkey, pub, len) : 0;
}

const EVP_CIPHER* EVP_aes_256_gcm(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->aes256Gcm() : nullptr;
}

const EVP_MD* EVP_sha256(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->sha256() : nullptr;
}

// The parameter constructors cannot fail; without the library they give the list's end, which every consumer of
// the list (itself unavailable then) stops at.
OSSL_PARAM OSSL_PARAM_construct_end(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->paramConstructEnd() : OSSL_PARAM {};
}

void OSSL_LIB_CTX_free(OSSL_LIB_CTX* ctx)
{
    if (const auto* crypto = boundCrypto())
        crypto->libCtxFree(ctx);
}

OSSL_LIB_CTX* OSSL_LIB_CTX_new(void)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->libCtxNew() : nullptr;
}

OSSL_PARAM OSSL_PARAM_construct_octet_string(const char* key, void* buf, size_t bsize)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->paramConstructOctetString(key, buf, bsize) : OSSL_PARAM {};
}

OSSL_PARAM OSSL_PARAM_construct_utf8_string(const char* key, char* buf, size_t bsize)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->paramConstructUtf8String(key, buf, bsize) : OSSL_PARAM {};
}

OSSL_PROVIDER* OSSL_PROVIDER_try_load(OSSL_LIB_CTX* libctx, const char* name, int retain_fallbacks)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->providerTryLoad(libctx, name, retain_fallbacks) : nullptr;
}

int OSSL_PROVIDER_unload(OSSL_PROVIDER* prov)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->providerUnload(prov) : 0;
}

EVP_PKEY* PEM_read_bio_PUBKEY(BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pemReadBioPubkey(bp, x, cb, u) : nullptr;
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pemReadBioPrivateKey(bp, x, cb, u) : nullptr;
}

int PEM_write_bio_PUBKEY(BIO* out, const EVP_PKEY* x)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pemWriteBioPubkey(out, x) : 0;
}

int PEM_write_bio_PrivateKey(BIO* out, const EVP_PKEY* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
    pem_password_cb* cb, void* u)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->pemWriteBioPrivateKey(out, x, enc, kstr, klen, cb, u) : 0;
}

int RAND_bytes(unsigned char* buf, int num)
{
    const auto* crypto = boundCrypto();
    return crypto ? crypto->randBytes(buf, num) : 0;
}

long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg)
{
    const auto* ssl = boundSSL();
    return ssl ? ssl->ctxCtrl(ctx, cmd, larg, parg) : 0;
}

void SSL_CTX_free(SSL_CTX* ctx)
{
    if (const auto* ssl = boundSSL())
        ssl->ctxFree(ctx);
}

SSL_CTX* SSL_CTX_new(const SSL_METHOD* meth)
{
    const auto* ssl = boundSSL();
    return ssl ? ssl->ctxNew(meth) : nullptr;
}

SSL_CTX* SSL_CTX_new_ex(OSSL_LIB_CTX* libctx, const char* propq, const SSL_METHOD* meth)
{
    const auto* ssl = boundSSL();
    return ssl ? ssl->ctxNewEx(libctx, propq, meth) : nullptr;
}

const SSL_METHOD* TLS_client_method(void)
{
    const auto* ssl = boundSSL();
    return ssl ? ssl->tlsClientMethod() : nullptr;
}

} // extern "C"
