/*
 * Puts a liboqs-style C interface over the ML-KEM and ML-DSA code. A caller names an algorithm,
 * gets a heap object holding its lengths and function pointers, and passes that object back to the
 * C functions, which call through the pointers. Those pointers lead to thin adapters that reorder
 * arguments and turn a bool into an OQS_STATUS. No state is shared between objects, but an object
 * has to be freed with the matching free function here.
 */
#include "ZarvoFoundation/OQSInterface.h"

#include "ZarvoPQC/MLDSA.h"
#include "ZarvoPQC/MLKEM.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

OQS_STATUS status(bool ok)
{
    return ok ? OQS_SUCCESS : OQS_ERROR;
}

using zarvo::pqc::mlkem::ParameterSet;

// The function pointers in OQS_KEM have no argument for the parameter set, so the set is fixed as
// a template argument and each set gets its own function.
template <ParameterSet set> OQS_STATUS kemKeypair(uint8_t* publicKey, uint8_t* secretKey)
{
    return status(zarvo::pqc::mlkem::keypair(set, publicKey, secretKey));
}

template <ParameterSet set> OQS_STATUS kemEncaps(uint8_t* ciphertext, uint8_t* sharedSecret, const uint8_t* publicKey)
{
    // The argument order changes here: liboqs puts the outputs first, while encapsulate takes the
    // public key before them. All are byte pointers, so the compiler catches a swap only where
    // const differs.
    return status(zarvo::pqc::mlkem::encapsulate(set, publicKey, ciphertext, sharedSecret));
}

template <ParameterSet set>
OQS_STATUS kemDecaps(uint8_t* sharedSecret, const uint8_t* ciphertext, const uint8_t* secretKey)
{
    return status(zarvo::pqc::mlkem::decapsulate(set, secretKey, ciphertext, sharedSecret));
}

OQS_STATUS sigKeypair(uint8_t* publicKey, uint8_t* secretKey)
{
    return status(zarvo::pqc::mldsa::keypair(publicKey, secretKey));
}

// Writes signatureLength on success and on failure, so the pointer must not be null. A failed
// signing reports a length of 0.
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
    // Passes the same nullptr and 0 after the message as sigSign does; the two calls must agree
    // for a signature made here to verify here.
    return status(zarvo::pqc::mldsa::verify(message, messageLength, nullptr, 0, signature, signatureLength, publicKey));
}

template <ParameterSet set> OQS_KEM kemObject(const char* name, uint8_t level)
{
    // The lengths come from the implementation itself, so what callers allocate follows what the
    // adapters write.
    const auto sizes = zarvo::pqc::mlkem::sizesOf(set);
    // Initialised by position: the values must keep the field order of OQS_KEM.
    return OQS_KEM { name, "FIPS 203", level, true, sizes.publicKey, sizes.secretKey, sizes.ciphertext,
        zarvo::pqc::mlkem::sharedSecretBytes, kemKeypair<set>, kemEncaps<set>, kemDecaps<set> };
}

// The KEM object for a liboqs algorithm name; nullopt for one this library does not provide.
std::optional<OQS_KEM> kemNamed(const char* name)
{
    // strcmp needs a real string, so null is answered before the comparisons.
    if (!name)
        return std::nullopt;
    // The match is exact and case-sensitive. The object is given the constant, not the caller's
    // pointer, so its name does not depend on how long the caller's string lives.
    if (std::strcmp(name, OQS_KEM_alg_ml_kem_512) == 0)
        return kemObject<ParameterSet::mlKem512>(OQS_KEM_alg_ml_kem_512, 1);
    if (std::strcmp(name, OQS_KEM_alg_ml_kem_768) == 0)
        return kemObject<ParameterSet::mlKem768>(OQS_KEM_alg_ml_kem_768, 3);
    if (std::strcmp(name, OQS_KEM_alg_ml_kem_1024) == 0)
        return kemObject<ParameterSet::mlKem1024>(OQS_KEM_alg_ml_kem_1024, 5);
    return std::nullopt;
}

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
    // malloc pairs with the std::free in OQS_KEM_free and OQS_SIG_free. The copy is shallow: the
    // name pointer is shared with the source object and is not freed with the copy.
    auto* copy = static_cast<Object*>(std::malloc(sizeof(Object)));
    if (copy)
        std::memcpy(copy, &object, sizeof(Object));
    return copy;
}

} // namespace

extern "C" {

// Null means either an unknown name or a failed allocation; the caller cannot tell which.
OQS_KEM* OQS_KEM_new(const char* method_name)
{
    const auto kem = kemNamed(method_name);
    if (!kem)
        return nullptr;
    return copyOf(*kem);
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
    if (!method_name || std::strcmp(method_name, OQS_SIG_alg_ml_dsa_65) != 0)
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

// A null sig gives OQS_ERROR and leaves signature_len as it was, whereas a failed signing through
// sigSign sets it to 0.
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
