#pragma once

#include "ZarvoFoundation/OQSLibrary.h"
#include "ZarvoVaultFormat/VaultKem.h"
#include "ZarvoVaultHost/Core/HostError.h"

#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zarvo {

// The host's key encapsulation, ML-KEM-768 over the binding it shares with the client (OQSLibrary). The
// library is looked for at the first operation, and that outcome, a failure included, stays for the life of
// the object; a library installed meanwhile is seen by the next host process. The first candidate that opens
// decides: a library without signatures will do, one without ML-KEM-768 ends the search all the same.
class HostKEM final : public VaultKem
{
public:
    explicit HostKEM(QStringList candidates);
    ~HostKEM() override;
    HostKEM(const HostKEM&) = delete;
    HostKEM& operator=(const HostKEM&) = delete;

    std::expected<KeyPair, VaultKemError> keypair() override;
    std::expected<Encapsulation, VaultKemError> encapsulate(const QByteArray& publicKey) override;
    std::expected<QByteArray, VaultKemError> decapsulate(
        const QByteArray& ciphertext, const QByteArray& secretKey) override;

    // Loads on the first call; later calls answer the same outcome.
    std::expected<void, HostError> load();
    // Why the library cannot serve the host, in the host's words; none when it was loaded.
    static std::optional<QString> failure(const OQSLibrary& library);

private:
    // One library call on a fresh ML-KEM-768 object; false when the library or the object failed.
    bool call(const std::function<OQSLibrary::Status(const OQSLibrary::EntryPoints&, OQS_KEM*)>& operation);

    QStringList m_candidates;
    std::unique_ptr<OQSLibrary> m_library;
};

} // namespace zarvo
