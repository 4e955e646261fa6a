/*
 * Generates keys, encapsulates and decapsulates for ML-KEM alone or joined with an ECDH exchange.
 * A row of the group table gives the sizes, the curve and which part leads; from these the offset
 * helpers place both parts in one share, one ciphertext and one secret. ML-KEM goes through the
 * liboqs interface and ECDH through OpenSSL with the caller's library context. Each operation
 * builds its secret in a wiped local buffer and hands it over after both parts have succeeded.
 */
#include "ZarvoPQC/Provider/HybridKEM.h"

#include "ZarvoFoundation/OQSInterface.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>

namespace zarvo::pqc::provider {

namespace {

// The provider addresses rows by index and has its own count of them, so adding or removing a row
// means changing groupCount there too. With Curve::none the ECDH lengths are 0, so both offsets
// the ML-KEM part can get are 0 and kemFirst has no effect.
constexpr Group groupTable[] = {
    { "X25519MLKEM768", 0x11EC, OQS_KEM_alg_ml_kem_768, Curve::x25519, true, 192, 1184, 2400, 1088 },
    { "SecP256r1MLKEM768", 0x11EB, OQS_KEM_alg_ml_kem_768, Curve::p256, false, 192, 1184, 2400, 1088 },
    { "SecP384r1MLKEM1024", 0x11ED, OQS_KEM_alg_ml_kem_1024, Curve::p384, false, 256, 1568, 3168, 1568 },
    { "MLKEM512", 0x0200, OQS_KEM_alg_ml_kem_512, Curve::none, true, 128, 800, 1632, 768 },
    { "MLKEM768", 0x0201, OQS_KEM_alg_ml_kem_768, Curve::none, true, 192, 1184, 2400, 1088 },
    { "MLKEM1024", 0x0202, OQS_KEM_alg_ml_kem_1024, Curve::none, true, 256, 1568, 3168, 1568 },
};

struct KemDeleter
{
    void operator()(OQS_KEM* kem) const { OQS_KEM_free(kem); }
};
struct PkeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Kem = std::unique_ptr<OQS_KEM, KemDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;

// Made per operation: nothing is kept between handshakes. Null when the sizes are not the expected ones.
Kem kemFor(const Group& group)
{
    // Buffers are sized from the table but filled by the KEM object's functions, so a differing
    // length could write past the end. The 32 is the secret length that secretBytes also assumes.
    Kem kem(OQS_KEM_new(group.kemName));
    if (kem
        && (kem->length_public_key != group.kemPublicKeyBytes || kem->length_secret_key != group.kemSecretKeyBytes
            || kem->length_ciphertext != group.kemCiphertextBytes || kem->length_shared_secret != 32))
        kem.reset();
    return kem;
}

const char* curveName(Curve curve)
{
    // Everything but p256 maps to P-384, so callers must have dealt with x25519 and none
    // beforehand.
    return curve == Curve::p256 ? "P-256" : "P-384";
}

Pkey generateEcdh(OSSL_LIB_CTX* libctx, Curve curve)
{
    if (curve == Curve::x25519)
        return Pkey(EVP_PKEY_Q_keygen(libctx, nullptr, "X25519"));
    return Pkey(EVP_PKEY_Q_keygen(libctx, nullptr, "EC", curveName(curve)));
}

bool ecdhPublic(EVP_PKEY* key, Curve curve, std::uint8_t* out)
{
    std::size_t length = 0;
    // The length is compared too, because the share layout depends on an exact size: 65 bytes for
    // P-256, for example.
    return EVP_PKEY_get_octet_string_param(
               key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out, ecdhPublicBytes(curve), &length)
        == 1
        && length == ecdhPublicBytes(curve);
}

// The peer's share; NIST points must be uncompressed and on the curve (the import checks the latter).
Pkey peerKey(OSSL_LIB_CTX* libctx, Curve curve, const std::uint8_t* bytes)
{
    if (curve == Curve::x25519)
        return Pkey(EVP_PKEY_new_raw_public_key_ex(libctx, "X25519", nullptr, bytes, 32));
    // The callers have checked the total size, so this byte exists. A compressed point starts with
    // 02 or 03 and is refused here.
    if (bytes[0] != 0x04)
        return nullptr;
    PkeyContext context(EVP_PKEY_CTX_new_from_name(libctx, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return nullptr;
    // The casts are needed because the OSSL_PARAM constructors take non-const pointers. A length
    // of 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName(curve)), 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(bytes), ecdhPublicBytes(curve)),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    return Pkey(key);
}

bool ecdhDerive(OSSL_LIB_CTX* libctx, EVP_PKEY* own, EVP_PKEY* peer, Curve curve, std::uint8_t* out)
{
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(libctx, own, nullptr));
    // Holds the room in out before the derivation and the bytes written after it, hence the second
    // comparison.
    std::size_t length = ecdhSecretBytes(curve);
    return context && EVP_PKEY_derive_init(context.get()) == 1 && EVP_PKEY_derive_set_peer(context.get(), peer) == 1
        && EVP_PKEY_derive(context.get(), out, &length) == 1 && length == ecdhSecretBytes(curve);
}

// Where the two parts sit in a share, a ciphertext or the secret: the leading part's length.
std::size_t ecdhOffset(const Group& group, std::size_t kemPartBytes)
{
    // For X25519MLKEM768 the ECDH part starts at 1184 in the share, 1088 in the ciphertext and 32
    // in the secret.
    return group.kemFirst ? kemPartBytes : 0;
}
std::size_t kemOffset(const Group& group, std::size_t ecdhPartBytes)
{
    // For SecP256r1MLKEM768 the ML-KEM part starts at 65 in the share and the ciphertext, and at
    // 32 in the secret.
    return group.kemFirst ? 0 : ecdhPartBytes;
}

} // namespace

std::span<const Group> groups()
{
    return groupTable;
}

std::size_t ecdhPublicBytes(Curve curve)
{
    // A NIST point is the 0x04 byte and two coordinates: 1 + 2 * 32 = 65 and 1 + 2 * 48 = 97. None
    // gives 0, so the size sums work for pure ML-KEM without a special case.
    switch (curve) {
    case Curve::x25519:
        return 32;
    case Curve::p256:
        return 65;
    case Curve::p384:
        return 97;
    case Curve::none:
        break;
    }
    return 0;
}

std::size_t ecdhSecretBytes(Curve curve)
{
    switch (curve) {
    case Curve::x25519:
    case Curve::p256:
        return 32;
    case Curve::p384:
        return 48;
    case Curve::none:
        break;
    }
    return 0;
}

void SecretBytes::wipe()
{
    // OPENSSL_cleanse is used because a plain memset before the memory is freed may be optimised
    // away.
    if (!m_bytes.empty())
        OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    // The vector's move assignment would free the old buffer with its contents intact, so it is
    // wiped first.
    wipe();
    m_bytes = std::move(other.m_bytes);
    other.m_bytes.clear();
    return *this;
}

void release(KeyMaterial& key)
{
    // Assigning an empty object wipes the old secret. With the pointer also set to null below, a
    // second release does nothing.
    key.kemSecretKey = SecretBytes();
    EVP_PKEY_free(key.ecdhKey);
    key.ecdhKey = nullptr;
    key.share.clear();
}

bool generate(OSSL_LIB_CTX* libctx, const Group& group, KeyMaterial& key)
{
    const Kem kem = kemFor(group);
    if (!kem)
        return false;
    std::vector<std::uint8_t> share(shareBytes(group));
    // Wiped by its destructor if a later step fails.
    SecretBytes secretKey(group.kemSecretKeyBytes);
    const std::size_t ecdhBytes = ecdhPublicBytes(group.curve);
    if (OQS_KEM_keypair(kem.get(), share.data() + kemOffset(group, ecdhBytes), secretKey.data()) != OQS_SUCCESS)
        return false;
    Pkey ecdh;
    if (group.curve != Curve::none) {
        ecdh = generateEcdh(libctx, group.curve);
        if (!ecdh || !ecdhPublic(ecdh.get(), group.curve, share.data() + ecdhOffset(group, group.kemPublicKeyBytes)))
            return false;
    }
    // Nothing can fail from here on, so a failed call leaves the old key untouched. The old key
    // must go first, as ecdhKey is a raw pointer and overwriting it would leak.
    release(key);
    key.share = std::move(share);
    key.kemSecretKey = std::move(secretKey);
    key.ecdhKey = ecdh.release();
    return true;
}

// The caller provides ciphertextBytes(group) bytes at ciphertext and secretBytes(group) at secret.
// On failure secret is unwritten, but ciphertext may be partly filled.
bool encapsulate(OSSL_LIB_CTX* libctx, const Group& group, std::span<const std::uint8_t> share,
    std::uint8_t* ciphertext, std::uint8_t* secret)
{
    const Kem kem = kemFor(group);
    if (!kem || share.size() != shareBytes(group))
        return false;
    const std::size_t ecdhBytes = ecdhPublicBytes(group.curve);
    SecretBytes result(secretBytes(group));
    const std::size_t ecdhSecret = ecdhSecretBytes(group.curve);
    if (OQS_KEM_encaps(kem.get(), ciphertext + kemOffset(group, ecdhBytes),
            result.data() + kemOffset(group, ecdhSecret), share.data() + kemOffset(group, ecdhBytes))
        != OQS_SUCCESS)
        return false;
    if (group.curve != Curve::none) {
        const Pkey peer = peerKey(libctx, group.curve, share.data() + ecdhOffset(group, group.kemPublicKeyBytes));
        // The ECDH part of the ciphertext is the public half of a key made for this call; the
        // private half is freed on return.
        const Pkey ephemeral = peer ? generateEcdh(libctx, group.curve) : nullptr;
        if (!ephemeral
            || !ecdhPublic(ephemeral.get(), group.curve, ciphertext + ecdhOffset(group, group.kemCiphertextBytes))
            || !ecdhDerive(libctx, ephemeral.get(), peer.get(), group.curve, result.data() + ecdhOffset(group, 32)))
            return false;
    }
    std::memcpy(secret, result.data(), result.size());
    return true;
}

bool decapsulate(OSSL_LIB_CTX* libctx, const Group& group, const KeyMaterial& key,
    std::span<const std::uint8_t> ciphertext, std::uint8_t* secret)
{
    const Kem kem = kemFor(group);
    // The offsets below rely on these exact sizes. A key holding just a peer's share has an empty
    // kemSecretKey and is refused here.
    if (!kem || ciphertext.size() != ciphertextBytes(group) || key.kemSecretKey.size() != group.kemSecretKeyBytes
        || (group.curve != Curve::none && !key.ecdhKey))
        return false;
    const std::size_t ecdhBytes = ecdhPublicBytes(group.curve);
    const std::size_t ecdhSecret = ecdhSecretBytes(group.curve);
    SecretBytes result(secretBytes(group));
    // For SecP384r1MLKEM1024 the ML-KEM secret fills bytes 48 to 79 of the 80, after the 48 bytes
    // from ECDH.
    if (OQS_KEM_decaps(kem.get(), result.data() + kemOffset(group, ecdhSecret),
            ciphertext.data() + kemOffset(group, ecdhBytes), key.kemSecretKey.data())
        != OQS_SUCCESS)
        return false;
    if (group.curve != Curve::none) {
        const Pkey peer = peerKey(libctx, group.curve, ciphertext.data() + ecdhOffset(group, group.kemCiphertextBytes));
        if (!peer || !ecdhDerive(libctx, key.ecdhKey, peer.get(), group.curve, result.data() + ecdhOffset(group, 32)))
            return false;
    }
    std::memcpy(secret, result.data(), result.size());
    return true;
}

} // namespace zarvo::pqc::provider
