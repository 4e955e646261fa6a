#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The TLS key-exchange groups the provider adds: ML-KEM alone or joined with an ECDH share.
namespace zarvo::pqc::provider {

enum class Curve { none, x25519, p256, p384 };

struct Group
{
    const char* name; // the TLS group name, also the provider's algorithm name
    unsigned int codePoint;
    const char* kemName; // the liboqs name of the ML-KEM part
    Curve curve;
    bool kemFirst; // the ML-KEM part leads in both shares and in the secret
    unsigned int securityBits;
    std::size_t kemPublicKeyBytes;
    std::size_t kemSecretKeyBytes;
    std::size_t kemCiphertextBytes;
};

std::span<const Group> groups();

std::size_t ecdhPublicBytes(Curve curve);
std::size_t ecdhSecretBytes(Curve curve);
inline std::size_t shareBytes(const Group& group)
{
    return group.kemPublicKeyBytes + ecdhPublicBytes(group.curve);
}
inline std::size_t ciphertextBytes(const Group& group)
{
    return group.kemCiphertextBytes + ecdhPublicBytes(group.curve);
}
inline std::size_t secretBytes(const Group& group)
{
    return 32 + ecdhSecretBytes(group.curve);
}

// Bytes wiped when released: key material and secrets only ever live in these.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size)
        : m_bytes(size)
    {
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

private:
    void wipe();

    std::vector<std::uint8_t> m_bytes;
};

// One side's key: the public share as sent on the wire and, for a generated key, the private parts.
struct KeyMaterial
{
    std::vector<std::uint8_t> share;
    SecretBytes kemSecretKey;
    EVP_PKEY* ecdhKey = nullptr; // owned; null for pure ML-KEM and for a peer's share
};

void release(KeyMaterial& key);

// `libctx` holds the ECDH algorithms. All answer false on any failure and leave no secret behind.
bool generate(OSSL_LIB_CTX* libctx, const Group& group, KeyMaterial& key);
bool encapsulate(OSSL_LIB_CTX* libctx, const Group& group, std::span<const std::uint8_t> share,
    std::uint8_t* ciphertext, std::uint8_t* secret);
bool decapsulate(OSSL_LIB_CTX* libctx, const Group& group, const KeyMaterial& key,
    std::span<const std::uint8_t> ciphertext, std::uint8_t* secret);

} // namespace zarvo::pqc::provider
