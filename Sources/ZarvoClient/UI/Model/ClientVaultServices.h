#pragma once

#include "ZarvoClient/UI/Features/Vault/VaultServices.h"

namespace zarvo {

// The vault widgets over the client's vault files and the process's post-quantum binding.
class ClientVaultServices final : public VaultServices
{
public:
    std::expected<QList<VaultEntry>, VaultError> load(const QString& widgetId) override;
    std::expected<QList<VaultEntry>, VaultError> update(
        const QString& widgetId, const VaultStore::Change& change) override;
    void clear(const QString& widgetId) override;
    std::expected<VaultEnvelope, VaultError> seal(const QString& widgetId, const QString& plaintext) override;
    std::expected<QString, VaultError> open(const QString& widgetId, const VaultEnvelope& envelope) override;
    std::expected<void, VaultLibraryError> library() override;
    SerialQueue& queue() override { return m_queue; }

private:
    // Goes first, running what is queued, while the calls its jobs make still reach these services.
    SerialQueue m_queue { "Vault.files" };
};

} // namespace zarvo
