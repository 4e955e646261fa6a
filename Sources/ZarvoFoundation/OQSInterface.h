#ifndef ZARVO_FOUNDATION_OQS_INTERFACE_H
#define ZARVO_FOUNDATION_OQS_INTERFACE_H

/* The part of liboqs's C interface that the client's bindings call, with liboqs's names, signatures
 * and algorithm names. The objects' leading fields are laid out as liboqs 0.10 lays them out, so code
 * written for liboqs runs unchanged against either library. libzarvo-pqc implements it (ZarvoPQC/OQS.cpp)
 * and OQSLibrary binds it at run time, so it lies below both. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

#define ZARVO_PQC_EXPORT __attribute__((visibility("default")))

typedef enum {
    OQS_ERROR = -1,
    OQS_SUCCESS = 0,
    OQS_EXTERNAL_LIB_ERROR_OPENSSL = 50,
} OQS_STATUS;

#define OQS_KEM_alg_ml_kem_512 "ML-KEM-512"
#define OQS_KEM_alg_ml_kem_768 "ML-KEM-768"
#define OQS_KEM_alg_ml_kem_1024 "ML-KEM-1024"
#define OQS_SIG_alg_ml_dsa_65 "ML-DSA-65"

typedef struct OQS_KEM
{
    const char* method_name;
    const char* alg_version;
    uint8_t claimed_nist_level;
    bool ind_cca;
    size_t length_public_key;
    size_t length_secret_key;
    size_t length_ciphertext;
    size_t length_shared_secret;
    OQS_STATUS (*keypair)(uint8_t* public_key, uint8_t* secret_key);
    OQS_STATUS (*encaps)(uint8_t* ciphertext, uint8_t* shared_secret, const uint8_t* public_key);
    OQS_STATUS (*decaps)(uint8_t* shared_secret, const uint8_t* ciphertext, const uint8_t* secret_key);
} OQS_KEM;

/* clang-format off */
typedef struct OQS_SIG
{
    const char* method_name;
    const char* alg_version;
    uint8_t claimed_nist_level;
    bool euf_cma;
    size_t length_public_key;
    size_t length_secret_key;
    size_t length_signature;
    OQS_STATUS (*keypair)(uint8_t* public_key, uint8_t* secret_key);
    OQS_STATUS (*sign)(uint8_t* signature, size_t* signature_len, const uint8_t* message, size_t message_len,
                       const uint8_t* secret_key);
    OQS_STATUS (*verify)(const uint8_t* message, size_t message_len, const uint8_t* signature, size_t signature_len,
                         const uint8_t* public_key);
} OQS_SIG;
/* clang-format on */

/* NULL for an algorithm this library does not provide. Free the object with the matching _free. */
ZARVO_PQC_EXPORT OQS_KEM* OQS_KEM_new(const char* method_name);
ZARVO_PQC_EXPORT void OQS_KEM_free(OQS_KEM* kem);
ZARVO_PQC_EXPORT OQS_STATUS OQS_KEM_keypair(const OQS_KEM* kem, uint8_t* public_key, uint8_t* secret_key);
ZARVO_PQC_EXPORT OQS_STATUS OQS_KEM_encaps(
    const OQS_KEM* kem, uint8_t* ciphertext, uint8_t* shared_secret, const uint8_t* public_key);
ZARVO_PQC_EXPORT OQS_STATUS OQS_KEM_decaps(
    const OQS_KEM* kem, uint8_t* shared_secret, const uint8_t* ciphertext, const uint8_t* secret_key);

ZARVO_PQC_EXPORT OQS_SIG* OQS_SIG_new(const char* method_name);
ZARVO_PQC_EXPORT void OQS_SIG_free(OQS_SIG* sig);
ZARVO_PQC_EXPORT OQS_STATUS OQS_SIG_keypair(const OQS_SIG* sig, uint8_t* public_key, uint8_t* secret_key);
/* Pure ML-DSA with an empty context, hedged with fresh randomness. */
ZARVO_PQC_EXPORT OQS_STATUS OQS_SIG_sign(const OQS_SIG* sig, uint8_t* signature, size_t* signature_len,
    const uint8_t* message, size_t message_len, const uint8_t* secret_key);
ZARVO_PQC_EXPORT OQS_STATUS OQS_SIG_verify(const OQS_SIG* sig, const uint8_t* message, size_t message_len,
    const uint8_t* signature, size_t signature_len, const uint8_t* public_key);

#if defined(__cplusplus)
}
#endif

#endif
