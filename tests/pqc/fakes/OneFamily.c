/* A library with one family of entry points only, each handed on to libzarvo-pqc: the key-encapsulation
 * functions when built with ZARVO_FAKE_KEM, the signature functions otherwise. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

/* Looks up the function of the same name in the library at ZARVO_PQC_LIBRARY and calls it with the
   arguments unchanged. The library is opened on the first call and its handle kept for later ones,
   while the symbol is looked up each time. Searching through that handle matters, because the
   wrappers here carry the same names. RTLD_LOCAL keeps the opened library's symbols out of the
   global scope, where the family left out here could otherwise be found. */
static void* real(const char* symbol)
{
    static void* library;
    if (!library)
        library = dlopen(ZARVO_PQC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    /* Without the library there is nothing to hand calls to, so the process stops here. */
    if (!library)
        abort();
    return dlsym(library, symbol);
}

#ifdef ZARVO_FAKE_KEM
void* OQS_KEM_new(const char* name)
{
    /* dlsym gives an untyped pointer, so each wrapper casts it to its own parameter list; the two
       must be changed together. */
    return ((void* (*)(const char*))real("OQS_KEM_new"))(name);
}
void OQS_KEM_free(void* kem)
{
    ((void (*)(void*))real("OQS_KEM_free"))(kem);
}
int OQS_KEM_keypair(const void* kem, uint8_t* pk, uint8_t* sk)
{
    return ((int (*)(const void*, uint8_t*, uint8_t*))real("OQS_KEM_keypair"))(kem, pk, sk);
}
int OQS_KEM_encaps(const void* kem, uint8_t* ct, uint8_t* ss, const uint8_t* pk)
{
    return ((int (*)(const void*, uint8_t*, uint8_t*, const uint8_t*))real("OQS_KEM_encaps"))(kem, ct, ss, pk);
}
int OQS_KEM_decaps(const void* kem, uint8_t* ss, const uint8_t* ct, const uint8_t* sk)
{
    return ((int (*)(const void*, uint8_t*, const uint8_t*, const uint8_t*))real("OQS_KEM_decaps"))(kem, ss, ct, sk);
}
#else
void* OQS_SIG_new(const char* name)
{
    return ((void* (*)(const char*))real("OQS_SIG_new"))(name);
}
void OQS_SIG_free(void* sig)
{
    ((void (*)(void*))real("OQS_SIG_free"))(sig);
}
int OQS_SIG_keypair(const void* sig, uint8_t* pk, uint8_t* sk)
{
    return ((int (*)(const void*, uint8_t*, uint8_t*))real("OQS_SIG_keypair"))(sig, pk, sk);
}
int OQS_SIG_sign(const void* sig, uint8_t* s, size_t* len, const uint8_t* m, size_t mlen, const uint8_t* sk)
{
    return ((int (*)(const void*, uint8_t*, size_t*, const uint8_t*, size_t, const uint8_t*))real("OQS_SIG_sign"))(
        sig, s, len, m, mlen, sk);
}
int OQS_SIG_verify(const void* sig, const uint8_t* m, size_t mlen, const uint8_t* s, size_t slen, const uint8_t* pk)
{
    return ((int (*)(const void*, const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*))real(
        "OQS_SIG_verify"))(sig, m, mlen, s, slen, pk);
}
#endif
