#include "FuzzSupport.h"
#include "ZarvoPQC/Provider/HybridKEM.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using namespace zarvo::pqc::provider;

// One generated key per group, as the client side holds it while the server's answer is on its way.
const KeyMaterial& ownKey(std::size_t index)
{
    static std::array<KeyMaterial, 8> keys;
    if (index >= keys.size())
        std::abort();
    if (keys[index].share.empty() && !generate(nullptr, groups()[index], keys[index]))
        std::abort();
    return keys[index];
}

// The bytes as a share or ciphertext of the group's size, or as they came.
std::vector<std::uint8_t> sized(const std::uint8_t* data, std::size_t size, std::size_t wanted, bool exact)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (exact)
        bytes.resize(wanted);
    return bytes;
}

// The secret's ML-KEM part, which leads or follows the ECDH part as the group says.
std::vector<std::uint8_t> kemPart(const Group& group, const std::vector<std::uint8_t>& secret)
{
    const auto begin = secret.begin() + std::ptrdiff_t(group.kemFirst ? 0 : ecdhSecretBytes(group.curve));
    return { begin, begin + 32 };
}

// Both sides of an exchange with the client's own key: the server encapsulates to its share, the client
// decapsulates what arrives, changed by the bytes where they are not zero. Unchanged, both hold the same secret;
// with the ML-KEM ciphertext changed, the client's ML-KEM secret is another (ML-KEM rejects implicitly).
void sidesAgree(std::size_t index, const std::uint8_t* data, std::size_t size)
{
    const Group& group = groups()[index];
    const KeyMaterial& key = ownKey(index);
    std::vector<std::uint8_t> ciphertext(ciphertextBytes(group));
    std::vector<std::uint8_t> serverSecret(secretBytes(group));
    zarvo::fuzz::require(encapsulate(nullptr, group, key.share, ciphertext.data(), serverSecret.data()),
        "a share of the provider's own making is taken");
    bool changed = false;
    bool kemChanged = false;
    const std::size_t kemStart = group.kemFirst ? 0 : ecdhPublicBytes(group.curve);
    for (std::size_t at = 0; at < size && at < ciphertext.size(); ++at) {
        ciphertext[at] ^= data[at];
        changed = changed || data[at] != 0;
        kemChanged = kemChanged || (data[at] != 0 && at >= kemStart && at < kemStart + group.kemCiphertextBytes);
    }
    std::vector<std::uint8_t> clientSecret(secretBytes(group));
    const bool taken = decapsulate(nullptr, group, key, ciphertext, clientSecret.data());
    if (!changed) {
        zarvo::fuzz::require(taken && clientSecret == serverSecret, "both sides of an exchange hold the same secret");
        return;
    }
    if (taken && kemChanged)
        zarvo::fuzz::require(kemPart(group, clientSecret) != kemPart(group, serverSecret),
            "a changed ML-KEM ciphertext gives another secret");
}

} // namespace

// A peer's key share (the server's side) or ciphertext (the client's side) for one of the provider's groups,
// picked by the first byte; the second says whether to fit the rest to the group's size, or to change a
// ciphertext of an exchange with the client's own key by the rest instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t index = data[0] % groups().size();
    const Group& group = groups()[index];
    const bool exact = data[1] & 1;
    std::vector<std::uint8_t> secret(secretBytes(group));
    if (data[1] & 4) {
        sidesAgree(index, data + 2, size - 2);
    } else if (data[1] & 2) {
        const auto share = sized(data + 2, size - 2, shareBytes(group), exact);
        std::vector<std::uint8_t> ciphertext(ciphertextBytes(group));
        const bool taken = encapsulate(nullptr, group, share, ciphertext.data(), secret.data());
        zarvo::fuzz::require(!taken || share.size() == shareBytes(group), "a share of another size is refused");
    } else {
        const auto ciphertext = sized(data + 2, size - 2, ciphertextBytes(group), exact);
        const bool taken = decapsulate(nullptr, group, ownKey(index), ciphertext, secret.data());
        zarvo::fuzz::require(
            !taken || ciphertext.size() == ciphertextBytes(group), "a ciphertext of another size is refused");
    }
    return 0;
}
