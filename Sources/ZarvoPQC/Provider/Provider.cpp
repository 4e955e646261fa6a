// zarvopqc: an OpenSSL 3 provider that adds ML-KEM key-exchange groups to TLS 1.3. Each group is a
// key-management algorithm (its keys are the key shares) and a KEM algorithm of the same name, and is
// announced to libssl through the TLS-GROUP capability.
#include "ZarvoPQC/Provider/HybridKEM.h"

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

using namespace zarvo::pqc::provider;

// The TLS 1.3 version number as it stands in the protocol, announced as the lowest version for the
// groups.
constexpr int tls13 = 0x0304;
// Lets a fetch ask for this provider's algorithms by property query.
constexpr auto properties = "provider=zarvopqc";

// Made in OSSL_provider_init and freed in teardown. Keys and operation contexts keep a plain
// pointer to it, so they must be gone before teardown.
struct ProviderContext
{
    OSSL_LIB_CTX* libctx = nullptr; // private, with the default provider, for the ECDH parts
    OSSL_PROVIDER* defaultProvider = nullptr;
};

// A key is in one of three states: without parts (fresh, or from parameter generation), holding a
// peer's share, or holding a generated share with its private parts. The group pointer leads into
// the static table and is not owned.
struct Key
{
    ProviderContext* provider;
    const Group* group;
    KeyMaterial material;
    bool hasPrivate = false;

    // KeyMaterial holds ecdhKey as a raw pointer and has no destructor of its own to free it.
    ~Key() { release(material); }
};

// Carries the selection from generationInit to generate, where it decides whether a key pair is
// made.
struct GenerationContext
{
    ProviderContext* provider;
    const Group* group;
    int selection;
};

// The key is borrowed from the init call and not freed with the context, so it must outlive the
// operation.
struct KemContext
{
    ProviderContext* provider;
    Key* key = nullptr;
};

// Allocation failures end the call with a failure instead of an exception crossing into C.
template <typename Action> auto guarded(Action&& action, decltype(action()) failure) noexcept
{
    // The function is noexcept, so an exception that got past this catch would end the process.
    // The failure value has the action's own return type: null, 0 or false.
    try {
        return action();
    } catch (...) {
        return failure;
    }
}

// Declares a function that returns a function pointer: OSSL_DISPATCH stores one generic pointer
// type. libcrypto casts it back according to the function id, so a function's signature must match
// the id it is listed under; the compiler cannot check this.
template <typename Function> void (*entry(Function* function))()
{
    return reinterpret_cast<void (*)()>(function);
}

// ---- key management ----

template <std::size_t index> void* keyNew(void* provctx)
{
    // OpenSSL passes the provider context but not which algorithm is meant, so the table row is
    // fixed by the template argument.
    return new (std::nothrow) Key { static_cast<ProviderContext*>(provctx), &groups()[index], {} };
}

void keyFree(void* keydata)
{
    delete static_cast<Key*>(keydata);
}

int keyHas(const void* keydata, int selection)
{
    const auto* key = static_cast<const Key*>(keydata);
    if (!key)
        return 0;
    // Bits other than these two are not looked at, so a selection of parameters alone is answered
    // with 1 even for a key without parts.
    bool ok = true;
    if (selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY)
        ok = ok && !key->material.share.empty();
    if (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY)
        ok = ok && key->hasPrivate;
    return ok ? 1 : 0;
}

int keyMatch(const void* first, const void* second, int selection)
{
    const auto* a = static_cast<const Key*>(first);
    const auto* b = static_cast<const Key*>(second);
    // Comparing pointers is enough, because both point into the one group table.
    if (a->group != b->group)
        return 0;
    if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0)
        return 1;
    // Two keys without shares do not match. The public shares decide even when the private half is
    // selected.
    return !a->material.share.empty() && a->material.share == b->material.share ? 1 : 0;
}

// Copies what the selection asks for; a copy with the private half alone has an empty share.
void* keyDup(const void* keydata, int selection)
{
    const auto* from = static_cast<const Key*>(keydata);
    return guarded(
        [&]() -> void* {
            auto* copy = new Key { from->provider, from->group, {} };
            if (selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY)
                copy->material.share = from->material.share;
            if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) && from->hasPrivate) {
                // SecretBytes cannot be copied, so the bytes go into a new buffer that wipes
                // itself in turn.
                copy->material.kemSecretKey = SecretBytes(from->material.kemSecretKey.size());
                std::memcpy(copy->material.kemSecretKey.data(), from->material.kemSecretKey.data(),
                    from->material.kemSecretKey.size());
                // The ECDH key is shared by reference count, not duplicated; release on either Key
                // drops one reference.
                if (from->material.ecdhKey && EVP_PKEY_up_ref(from->material.ecdhKey) == 1)
                    copy->material.ecdhKey = from->material.ecdhKey;
                copy->hasPrivate = true;
            }
            return copy;
        },
        nullptr);
}

int keyGetParams(void* keydata, OSSL_PARAM params[])
{
    const auto* key = static_cast<const Key*>(keydata);
    const Group& group = *key->group;
    // Locate gives null for a parameter the caller did not ask for, and that one is skipped.
    OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_BITS);
    // The size of the whole share in bits: for X25519MLKEM768, 8 * (1184 + 32) = 9728.
    if (p && !OSSL_PARAM_set_int(p, static_cast<int>(8 * shareBytes(group))))
        return 0;
    p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_SECURITY_BITS);
    if (p && !OSSL_PARAM_set_int(p, static_cast<int>(group.securityBits)))
        return 0;
    // The largest output of an operation is taken to be the ciphertext, 1088 + 32 = 1120 bytes for
    // X25519MLKEM768.
    p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MAX_SIZE);
    if (p && !OSSL_PARAM_set_int(p, static_cast<int>(ciphertextBytes(group))))
        return 0;
    // This is how the share to be sent is read out. Asking a key without a share for it fails the
    // whole call.
    p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY);
    if (p
        && (key->material.share.empty()
            || !OSSL_PARAM_set_octet_string(p, key->material.share.data(), key->material.share.size())))
        return 0;
    return 1;
}

const OSSL_PARAM* keyGettableParams(void*)
{
    static const OSSL_PARAM gettable[] = {
        OSSL_PARAM_int(OSSL_PKEY_PARAM_BITS, nullptr),
        OSSL_PARAM_int(OSSL_PKEY_PARAM_SECURITY_BITS, nullptr),
        OSSL_PARAM_int(OSSL_PKEY_PARAM_MAX_SIZE, nullptr),
        OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0),
        OSSL_PARAM_END,
    };
    return gettable;
}

// The peer's share arrives here; a share of the wrong length is refused.
int keySetParams(void* keydata, const OSSL_PARAM params[])
{
    auto* key = static_cast<Key*>(keydata);
    const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY);
    // Without the parameter there is nothing to set, which counts as success and leaves the key as
    // it was.
    if (!p)
        return 1;
    // The pointer leads into the caller's parameter and is not owned, so the bytes are copied
    // below.
    const void* bytes = nullptr;
    std::size_t length = 0;
    if (!OSSL_PARAM_get_octet_string_ptr(p, &bytes, &length) || length != shareBytes(*key->group))
        return 0;
    return guarded(
        [&] {
            // Copied before the old material is released: if the allocation throws, the key keeps
            // its former state.
            std::vector<std::uint8_t> share(
                static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length);
            release(key->material);
            // The old private parts do not belong to the new share, so the key must no longer pass
            // as a private one.
            key->hasPrivate = false;
            key->material.share = std::move(share);
            return 1;
        },
        0);
}

const OSSL_PARAM* keySettableParams(void*)
{
    static const OSSL_PARAM settable[] = {
        OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0),
        OSSL_PARAM_END,
    };
    return settable;
}

int generationSetParams(void* genctx, const OSSL_PARAM params[])
{
    const auto* context = static_cast<GenerationContext*>(genctx);
    const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_GROUP_NAME);
    // Naming the group is optional, since the template index has already fixed it.
    if (!p)
        return 1;
    // libssl names the group it wants; only this algorithm's own is right.
    const char* name = nullptr;
    // The comparison is case-sensitive; any other name fails, and through generationInit that also
    // ends the init call.
    return OSSL_PARAM_get_utf8_string_ptr(p, &name) && std::strcmp(name, context->group->name) == 0 ? 1 : 0;
}

const OSSL_PARAM* generationSettableParams(void*, void*)
{
    static const OSSL_PARAM settable[] = {
        OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),
        OSSL_PARAM_END,
    };
    return settable;
}

template <std::size_t index> void* generationInit(void* provctx, int selection, const OSSL_PARAM params[])
{
    auto* context
        = new (std::nothrow) GenerationContext { static_cast<ProviderContext*>(provctx), &groups()[index], selection };
    // Parameters given at init go through the same check as later ones. On failure the context is
    // deleted here, because the caller gets null and has nothing to clean up.
    if (context && !generationSetParams(context, params)) {
        delete context;
        return nullptr;
    }
    return context;
}

// Parameter generation (libssl's first step on the receiving side) answers a key without parts.
void* generate(void* genctx, OSSL_CALLBACK*, void*)
{
    const auto* context = static_cast<GenerationContext*>(genctx);
    return guarded(
        [&]() -> void* {
            auto* key = new Key { context->provider, context->group, {} };
            // The result has its group but no share; keySetParams can then fill in the peer's.
            if ((context->selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0)
                return key;
            // The full name is needed: inside this namespace a plain generate would find the
            // enclosing callback.
            if (!zarvo::pqc::provider::generate(context->provider->libctx, *context->group, key->material)) {
                delete key;
                return nullptr;
            }
            // Set after success, so kemDecapsulateInit does not accept a key whose private parts
            // were never made.
            key->hasPrivate = true;
            return key;
        },
        nullptr);
}

void generationCleanup(void* genctx)
{
    // The generated key is not part of the context and stays with the caller.
    delete static_cast<GenerationContext*>(genctx);
}

// One table per group. Just the new and generation-init entries depend on the index; the others
// read the group from the object they are given. The entry with id 0 ends the table.
template <std::size_t index>
const OSSL_DISPATCH keyManagement[] = {
    { OSSL_FUNC_KEYMGMT_NEW, entry(&keyNew<index>) },
    { OSSL_FUNC_KEYMGMT_FREE, entry(&keyFree) },
    { OSSL_FUNC_KEYMGMT_HAS, entry(&keyHas) },
    { OSSL_FUNC_KEYMGMT_MATCH, entry(&keyMatch) },
    { OSSL_FUNC_KEYMGMT_DUP, entry(&keyDup) },
    { OSSL_FUNC_KEYMGMT_GET_PARAMS, entry(&keyGetParams) },
    { OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, entry(&keyGettableParams) },
    { OSSL_FUNC_KEYMGMT_SET_PARAMS, entry(&keySetParams) },
    { OSSL_FUNC_KEYMGMT_SETTABLE_PARAMS, entry(&keySettableParams) },
    { OSSL_FUNC_KEYMGMT_GEN_INIT, entry(&generationInit<index>) },
    { OSSL_FUNC_KEYMGMT_GEN_SET_PARAMS, entry(&generationSetParams) },
    { OSSL_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, entry(&generationSettableParams) },
    { OSSL_FUNC_KEYMGMT_GEN, entry(&generate) },
    { OSSL_FUNC_KEYMGMT_GEN_CLEANUP, entry(&generationCleanup) },
    { 0, nullptr },
};

// ---- key encapsulation ----

void* kemNew(void* provctx)
{
    return new (std::nothrow) KemContext { static_cast<ProviderContext*>(provctx) };
}

void kemFree(void* ctx)
{
    delete static_cast<KemContext*>(ctx);
}

int kemEncapsulateInit(void* ctx, void* provkey, const OSSL_PARAM*)
{
    auto* context = static_cast<KemContext*>(ctx);
    auto* key = static_cast<Key*>(provkey);
    // Encapsulation needs the public share alone, so a peer's key will do.
    if (!key || key->material.share.empty())
        return 0;
    context->key = key;
    return 1;
}

int kemDecapsulateInit(void* ctx, void* provkey, const OSSL_PARAM*)
{
    auto* context = static_cast<KemContext*>(ctx);
    auto* key = static_cast<Key*>(provkey);
    // Both init functions fill the same field and do not record which one ran. Should a public key
    // reach kemDecapsulate by way of the other init, decapsulate still refuses it by the size of
    // its secret key.
    if (!key || !key->hasPrivate)
        return 0;
    context->key = key;
    return 1;
}

// A size given by the caller must leave room; zero or none means "as large as needed".
bool roomFor(const std::size_t* given, std::size_t needed)
{
    // With 1120 bytes needed, a null pointer, 0, 1120 and 2000 pass, while 1119 is refused.
    return !given || *given == 0 || *given >= needed;
}

int kemEncapsulate(void* ctx, unsigned char* out, std::size_t* outlen, unsigned char* secret, std::size_t* secretlen)
{
    const auto* context = static_cast<KemContext*>(ctx);
    if (!context->key)
        return 0;
    const Group& group = *context->key->group;
    // A null out is a size query: nothing is computed, and for X25519MLKEM768 the answers are 1120
    // and 64.
    if (!out) {
        if (outlen)
            *outlen = ciphertextBytes(group);
        if (secretlen)
            *secretlen = secretBytes(group);
        return 1;
    }
    // Checked before any work, because encapsulate takes bare pointers and cannot see how much
    // room is behind them.
    if (!secret || !roomFor(outlen, ciphertextBytes(group)) || !roomFor(secretlen, secretBytes(group)))
        return 0;
    // encapsulate allocates its buffers with vectors, which may throw; guarded turns that into
    // false.
    const bool ok = guarded(
        [&] { return encapsulate(context->provider->libctx, group, context->key->material.share, out, secret); },
        false);
    if (!ok)
        return 0;
    // The caller's capacity is replaced by the real length, and on success alone.
    if (outlen)
        *outlen = ciphertextBytes(group);
    if (secretlen)
        *secretlen = secretBytes(group);
    return 1;
}

int kemDecapsulate(void* ctx, unsigned char* out, std::size_t* outlen, const unsigned char* in, std::size_t inlen)
{
    const auto* context = static_cast<KemContext*>(ctx);
    if (!context->key)
        return 0;
    const Group& group = *context->key->group;
    // A size query, as in kemEncapsulate: 64 for X25519MLKEM768, 80 for SecP384r1MLKEM1024.
    if (!out) {
        if (outlen)
            *outlen = secretBytes(group);
        return 1;
    }
    if (!in || !roomFor(outlen, secretBytes(group)))
        return 0;
    const bool ok = guarded(
        [&] {
            // The input length is not checked in this function; decapsulate compares it with the
            // group's exact ciphertext size.
            return decapsulate(context->provider->libctx, group, context->key->material,
                std::span<const std::uint8_t>(in, inlen), out);
        },
        false);
    if (!ok)
        return 0;
    if (outlen)
        *outlen = secretBytes(group);
    return 1;
}

int kemSetParams(void*, const OSSL_PARAM*)
{
    // There are no parameters to set, so whatever is passed is accepted and ignored.
    return 1;
}

const OSSL_PARAM* kemSettableParams(void*, void*)
{
    static const OSSL_PARAM none[] = { OSSL_PARAM_END };
    return none;
}

// One table serves all groups, since the group is taken from the key given at init.
const OSSL_DISPATCH keyEncapsulation[] = {
    { OSSL_FUNC_KEM_NEWCTX, entry(&kemNew) },
    { OSSL_FUNC_KEM_FREECTX, entry(&kemFree) },
    { OSSL_FUNC_KEM_ENCAPSULATE_INIT, entry(&kemEncapsulateInit) },
    { OSSL_FUNC_KEM_ENCAPSULATE, entry(&kemEncapsulate) },
    { OSSL_FUNC_KEM_DECAPSULATE_INIT, entry(&kemDecapsulateInit) },
    { OSSL_FUNC_KEM_DECAPSULATE, entry(&kemDecapsulate) },
    { OSSL_FUNC_KEM_SET_CTX_PARAMS, entry(&kemSetParams) },
    { OSSL_FUNC_KEM_SETTABLE_CTX_PARAMS, entry(&kemSettableParams) },
    { 0, nullptr },
};

// ---- the provider ----

template <std::size_t... index> const OSSL_ALGORITHM* keyManagementAlgorithms(std::index_sequence<index...>)
{
    // The pack expands to one entry per index, each with its own key-management table. The array
    // is static because libcrypto keeps using it after the call; the entry with null names ends
    // it.
    static const OSSL_ALGORITHM algorithms[] = {
        { groups()[index].name, properties, keyManagement<index>, nullptr }...,
        { nullptr, nullptr, nullptr, nullptr },
    };
    return algorithms;
}

template <std::size_t... index> const OSSL_ALGORITHM* kemAlgorithms(std::index_sequence<index...>)
{
    // The names must equal those in keyManagementAlgorithms, so that a group's key and its KEM are
    // found under one name.
    static const OSSL_ALGORITHM algorithms[] = {
        { groups()[index].name, properties, keyEncapsulation, nullptr }...,
        { nullptr, nullptr, nullptr, nullptr },
    };
    return algorithms;
}

// Needed as a compile-time constant to build the index sequences, which groups() cannot supply. It
// must equal the number of table rows; OSSL_provider_init refuses to load otherwise.
constexpr std::size_t groupCount = 6;

const OSSL_ALGORITHM* queryOperation(void*, int operation, int* noCache)
{
    *noCache = 0;
    if (operation == OSSL_OP_KEYMGMT)
        return keyManagementAlgorithms(std::make_index_sequence<groupCount>());
    if (operation == OSSL_OP_KEM)
        return kemAlgorithms(std::make_index_sequence<groupCount>());
    // Any other operation is not provided here.
    return nullptr;
}

int getCapabilities(void*, const char* capability, OSSL_CALLBACK* callback, void* argument)
{
    if (!capability || OPENSSL_strcasecmp(capability, "TLS-GROUP") != 0)
        return 0;
    for (const Group& group : groups()) {
        // The parameters hold pointers to these locals, not copies, so the locals must live until
        // the callback returns.
        unsigned int codePoint = group.codePoint;
        unsigned int securityBits = group.securityBits;
        // Tells libssl to use encapsulation and decapsulation for the group instead of a key
        // derivation.
        unsigned int isKem = 1;
        // A maximum of 0 means no upper limit, and -1 rules the group out for DTLS.
        int minTls = tls13, maxTls = 0, noDtls = -1;
        auto* name = const_cast<char*>(group.name);
        // The same name serves as TLS name, internal name and algorithm name. The last is what
        // libssl fetches by, so it has to match the algorithm tables above.
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_CAPABILITY_TLS_GROUP_NAME, name, 0),
            OSSL_PARAM_construct_utf8_string(OSSL_CAPABILITY_TLS_GROUP_NAME_INTERNAL, name, 0),
            OSSL_PARAM_construct_uint(OSSL_CAPABILITY_TLS_GROUP_ID, &codePoint),
            OSSL_PARAM_construct_utf8_string(OSSL_CAPABILITY_TLS_GROUP_ALG, name, 0),
            OSSL_PARAM_construct_uint(OSSL_CAPABILITY_TLS_GROUP_SECURITY_BITS, &securityBits),
            OSSL_PARAM_construct_uint(OSSL_CAPABILITY_TLS_GROUP_IS_KEM, &isKem),
            OSSL_PARAM_construct_int(OSSL_CAPABILITY_TLS_GROUP_MIN_TLS, &minTls),
            OSSL_PARAM_construct_int(OSSL_CAPABILITY_TLS_GROUP_MAX_TLS, &maxTls),
            OSSL_PARAM_construct_int(OSSL_CAPABILITY_TLS_GROUP_MIN_DTLS, &noDtls),
            OSSL_PARAM_construct_int(OSSL_CAPABILITY_TLS_GROUP_MAX_DTLS, &noDtls),
            OSSL_PARAM_construct_end(),
        };
        // A zero from the callback stops the walk and is passed on as failure.
        if (!callback(params, argument))
            return 0;
    }
    return 1;
}

int providerGetParams(void*, OSSL_PARAM params[])
{
    OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
    // Stores a pointer, not a copy, which works because a string literal lives as long as the
    // loaded library.
    if (p && !OSSL_PARAM_set_utf8_ptr(p, "Zarvo post-quantum TLS groups"))
        return 0;
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION);
    if (p && !OSSL_PARAM_set_utf8_ptr(p, "1.0"))
        return 0;
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_BUILDINFO);
    if (p && !OSSL_PARAM_set_utf8_ptr(p, "libzarvo-pqc"))
        return 0;
    // A status of 1 reports the provider as running.
    p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
    if (p && !OSSL_PARAM_set_int(p, 1))
        return 0;
    return 1;
}

const OSSL_PARAM* providerGettableParams(void*)
{
    static const OSSL_PARAM gettable[] = {
        OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_NAME, nullptr, 0),
        OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_VERSION, nullptr, 0),
        OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_BUILDINFO, nullptr, 0),
        OSSL_PARAM_int(OSSL_PROV_PARAM_STATUS, nullptr),
        OSSL_PARAM_END,
    };
    return gettable;
}

void teardown(void* provctx)
{
    auto* context = static_cast<ProviderContext*>(provctx);
    // Also called by OSSL_provider_init on a half-built context, where either pointer may be null.
    // The default provider is unloaded before the library context it was loaded into is freed.
    if (context->defaultProvider)
        OSSL_PROVIDER_unload(context->defaultProvider);
    OSSL_LIB_CTX_free(context->libctx);
    delete context;
}

const OSSL_DISPATCH providerFunctions[] = {
    { OSSL_FUNC_PROVIDER_TEARDOWN, entry(&teardown) },
    { OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, entry(&providerGettableParams) },
    { OSSL_FUNC_PROVIDER_GET_PARAMS, entry(&providerGetParams) },
    { OSSL_FUNC_PROVIDER_QUERY_OPERATION, entry(&queryOperation) },
    { OSSL_FUNC_PROVIDER_GET_CAPABILITIES, entry(&getCapabilities) },
    { 0, nullptr },
};

} // namespace

// The entry point libcrypto looks up by name when it loads the module, hence C linkage and default
// visibility. It builds the provider context and returns it with the function table; on failure it
// writes neither output.
extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(
    const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** provctx)
{
    // Checked before anything indexes the table: with fewer rows than groupCount, the algorithm
    // lists would read past its end.
    if (groups().size() != groupCount)
        return 0;
    auto* context = new (std::nothrow) ProviderContext;
    if (!context)
        return 0;
    context->libctx = OSSL_LIB_CTX_new();
    // A null library context would mean OpenSSL's global one, so the load is skipped when creation
    // failed. The check below then covers both failures.
    context->defaultProvider = context->libctx ? OSSL_PROVIDER_load(context->libctx, "default") : nullptr;
    if (!context->defaultProvider) {
        teardown(context);
        return 0;
    }
    *out = providerFunctions;
    *provctx = context;
    return 1;
}
