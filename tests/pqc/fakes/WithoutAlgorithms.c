/* A library with all ten entry points that knows neither ML-DSA-65 nor ML-KEM-768, like a liboqs
 * older than 0.10. */
#include <stddef.h>
#include <stdint.h>

/* Exports the functions a caller looks up, but answers each request for an algorithm with NULL and
   each operation with -1. Loading and symbol lookup therefore succeed, and the lack of algorithms
   shows only when one of the two constructors is called. */
void* OQS_KEM_new(const char* name)
{
    (void)name;
    return NULL;
}
/* Nothing to release, since OQS_KEM_new hands out no object. */
void OQS_KEM_free(void* kem)
{
    (void)kem;
}
/* Fails without writing to either key buffer. */
int OQS_KEM_keypair(const void* kem, uint8_t* pk, uint8_t* sk)
{
    (void)kem, (void)pk, (void)sk;
    return -1;
}
int OQS_KEM_encaps(const void* kem, uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    (void)kem, (void)ct, (void)ss, (void)pk;
    return -1;
}
int OQS_KEM_decaps(const void* kem, uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    (void)kem, (void)ss, (void)ct, (void)sk;
    return -1;
}
void* OQS_SIG_new(const char* name)
{
    (void)name;
    return NULL;
}
void OQS_SIG_free(void* sig)
{
    (void)sig;
}
int OQS_SIG_keypair(const void* sig, uint8_t* pk, uint8_t* sk)
{
    (void)sig, (void)pk, (void)sk;
    return -1;
}
/* Neither the signature nor *len is written, so a caller must go by the result. */
int OQS_SIG_sign(const void* sig, uint8_t* s, size_t* len, const uint8_t* m, size_t mlen, const uint8_t* sk)
{
    (void)sig, (void)s, (void)len, (void)m, (void)mlen, (void)sk;
    return -1;
}
int OQS_SIG_verify(const void* sig, const uint8_t* m, size_t mlen, const uint8_t* s, size_t slen, const uint8_t* pk)
{
    (void)sig, (void)m, (void)mlen, (void)s, (void)slen, (void)pk;
    return -1;
}
