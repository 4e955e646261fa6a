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

} // namespace

// A peer's key share (the server's side) or ciphertext (the client's side) for one of the provider's groups,
// picked by the first byte; the second says whether to fit the rest to the group's size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t index = data[0] % groups().size();
    const Group& group = groups()[index];
    const bool exact = data[1] & 1;
    std::vector<std::uint8_t> secret(secretBytes(group));
    if (data[1] & 2) {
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
