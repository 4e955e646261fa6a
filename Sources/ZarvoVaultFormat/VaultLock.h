#pragma once

#include "ZarvoVaultFormat/VaultError.h"

#include <QString>

#include <expected>

namespace zarvo {

// The exclusive lock every program of the vault takes before it makes key files or rewrites an entry file:
// flock on "<key folder>/.lock", released when the object goes. Never take it twice in one thread.
class VaultLock final
{
public:
    static std::expected<VaultLock, VaultError> acquire(const QString& keyDirectory);

    VaultLock(VaultLock&& other) noexcept;
    VaultLock& operator=(VaultLock&&) = delete;
    VaultLock(const VaultLock&) = delete;
    ~VaultLock();

private:
    explicit VaultLock(int descriptor);
    int m_descriptor = -1;
};

} // namespace zarvo
