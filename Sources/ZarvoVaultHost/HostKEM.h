#pragma once

#include "ZarvoVaultHost/HostError.h"
#include "ZarvoVaultHostCore/VaultKem.h"

#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>

namespace zarvo {

// The host's own run-time binding of liboqs: ML-KEM-768 only. The library is looked for at the first
// operation, and that outcome, a failure included, stays for the life of the object; a library installed
// meanwhile is seen by the next host process.
class HostKEM final : public VaultKem
{
public:
    explicit HostKEM(QStringList candidates);
    ~HostKEM() override;
    HostKEM(const HostKEM&) = delete;
    HostKEM& operator=(const HostKEM&) = delete;

    std::expected<KeyPair, QString> keypair() override;
    std::expected<Encapsulation, QString> encapsulate(const QByteArray& publicKey) override;
    std::expected<QByteArray, QString> decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey) override;

    // Loads on the first call; later calls answer the same outcome.
    std::expected<void, HostError> load();

private:
    // The library's objects are used only through its own functions, so they stay opaque here.
    using Status = std::int32_t;
    struct Library
    {
        void* handle = nullptr;
        void* kem = nullptr;
        void (*freeKEM)(void*) = nullptr;
        Status (*keypairFunction)(const void*, std::uint8_t*, std::uint8_t*) = nullptr;
        Status (*encapsFunction)(const void*, std::uint8_t*, std::uint8_t*, const std::uint8_t*) = nullptr;
        Status (*decapsFunction)(const void*, std::uint8_t*, const std::uint8_t*, const std::uint8_t*) = nullptr;
    };

    std::expected<Library, HostError> open() const;

    QStringList m_candidates;
    std::optional<std::expected<Library, HostError>> m_outcome;
};

} // namespace zarvo
