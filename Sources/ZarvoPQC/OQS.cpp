#include "ZarvoPQC/OQS.h"

#include "ZarvoPQC/Hash.h"
#include "ZarvoPQC/MLDSA.h"
#include "ZarvoPQC/MLKEM.h"

#include <cstdlib>
#include <cstring>

namespace {

OQS_STATUS status(bool ok)
{
    return ok ? OQS_SUCCESS : OQS_ERROR;
}

OQS_STATUS kemKeypair(uint8_t* publicKey, uint8_t* secretKey)
{
    return status(zarvo::pqc::mlkem::keypair(publicKey, secretKey));
}

OQS_STATUS kemEncaps(uint8_t* ciphertext, uint8_t* sharedSecret, const uint8_t* publicKey)
{
    return status(zarvo::pqc::mlkem::encapsulate(publicKey, ciphertext, sharedSecret));
}

OQS_STATUS kemDecaps(uint8_t* sharedSecret, const uint8_t* ciphertext, const uint8_t* secretKey)
{
    return status(zarvo::pqc::mlkem::decapsulate(secretKey, ciphertext, sharedSecret));
}

OQS_STATUS sigKeypair(uint8_t* publicKey, uint8_t* secretKey)
{
    return status(zarvo::pqc::mldsa::keypair(publicKey, secretKey));
}

OQS_STATUS sigSign(
    uint8_t* signature, size_t* signatureLength, const uint8_t* message, size_t messageLength, const uint8_t* secretKey)
{
    const bool ok = zarvo::pqc::mldsa::sign(signature, message, messageLength, nullptr, 0, secretKey);
    *signatureLength = ok ? zarvo::pqc::mldsa::signatureBytes : 0;
    return status(ok);
}

OQS_STATUS sigVerify(const uint8_t* message, size_t messageLength, const uint8_t* signature, size_t signatureLength,
    const uint8_t* publicKey)
{
    return status(zarvo::pqc::mldsa::verify(message, messageLength, nullptr, 0, signature, signatureLength, publicKey));
}

constexpr OQS_KEM mlKem768 {
    OQS_KEM_alg_ml_kem_768,
    "FIPS 203",
    3,
    true,
    zarvo::pqc::mlkem::publicKeyBytes,
    zarvo::pqc::mlkem::secretKeyBytes,
    zarvo::pqc::mlkem::ciphertextBytes,
    zarvo::pqc::mlkem::sharedSecretBytes,
    kemKeypair,
    kemEncaps,
    kemDecaps,
};

constexpr OQS_SIG mlDsa65 {
    OQS_SIG_alg_ml_dsa_65,
    "FIPS 204",
    3,
    true,
    zarvo::pqc::mldsa::publicKeyBytes,
    zarvo::pqc::mldsa::secretKeyBytes,
    zarvo::pqc::mldsa::signatureBytes,
    sigKeypair,
    sigSign,
    sigVerify,
};

// Callers own and free their object, as with liboqs.
template <typename Object> Object* copyOf(const Object& object)
{
    auto* copy = static_cast<Object*>(std::malloc(sizeof(Object)));
    if (copy)
        std::memcpy(copy, &object, sizeof(Object));
    return copy;
}

} // namespace

extern "C" {

OQS_KEM* OQS_KEM_new(const char* method_name)
{
    // Without the hashes the algorithms cannot run; the caller sees the algorithm as missing.
    if (!method_name || std::strcmp(method_name, OQS_KEM_alg_ml_kem_768) != 0 || !zarvo::pqc::hashesAvailable())
        return nullptr;
    return copyOf(mlKem768);
}

void OQS_KEM_free(OQS_KEM* kem)
{
    std::free(kem);
}

OQS_STATUS OQS_KEM_keypair(const OQS_KEM* kem, uint8_t* public_key, uint8_t* secret_key)
{
    return kem ? kem->keypair(public_key, secret_key) : OQS_ERROR;
}

OQS_STATUS OQS_KEM_encaps(const OQS_KEM* kem, uint8_t* ciphertext, uint8_t* shared_secret, const uint8_t* public_key)
{
    return kem ? kem->encaps(ciphertext, shared_secret, public_key) : OQS_ERROR;
}

OQS_STATUS OQS_KEM_decaps(
    const OQS_KEM* kem, uint8_t* shared_secret, const uint8_t* ciphertext, const uint8_t* secret_key)
{
    return kem ? kem->decaps(shared_secret, ciphertext, secret_key) : OQS_ERROR;
}

OQS_SIG* OQS_SIG_new(const char* method_name)
{
    if (!method_name || std::strcmp(method_name, OQS_SIG_alg_ml_dsa_65) != 0 || !zarvo::pqc::hashesAvailable())
        return nullptr;
    return copyOf(mlDsa65);
}

void OQS_SIG_free(OQS_SIG* sig)
{
    std::free(sig);
}

OQS_STATUS OQS_SIG_keypair(const OQS_SIG* sig, uint8_t* public_key, uint8_t* secret_key)
{
    return sig ? sig->keypair(public_key, secret_key) : OQS_ERROR;
}

OQS_STATUS OQS_SIG_sign(const OQS_SIG* sig, uint8_t* signature, size_t* signature_len, const uint8_t* message,
    size_t message_len, const uint8_t* secret_key)
{
    return sig ? sig->sign(signature, signature_len, message, message_len, secret_key) : OQS_ERROR;
}

OQS_STATUS OQS_SIG_verify(const OQS_SIG* sig, const uint8_t* message, size_t message_len, const uint8_t* signature,
    size_t signature_len, const uint8_t* public_key)
{
    return sig ? sig->verify(message, message_len, signature, signature_len, public_key) : OQS_ERROR;
}

} // extern "C"
