#include "ZarvoVaultFormat/VaultLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarvo {

std::expected<VaultLock, VaultError> VaultLock::acquire(const QString& keyDirectory)
{
    const QString path = keyDirectory + QStringLiteral("/.lock");
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return std::unexpected(VaultError { VaultError::Code::fileSystem,
            QStringLiteral("The vault lock %1 cannot be opened: %2")
                .arg(path, QString::fromLocal8Bit(strerror(errno))) });
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(VaultError { VaultError::Code::fileSystem,
            QStringLiteral("The vault lock %1 cannot be taken: %2")
                .arg(path, QString::fromLocal8Bit(strerror(error))) });
    }
    return VaultLock(descriptor);
}

VaultLock::VaultLock(int descriptor)
    : m_descriptor(descriptor)
{
}

VaultLock::VaultLock(VaultLock&& other) noexcept
    : m_descriptor(other.m_descriptor)
{
    other.m_descriptor = -1;
}

VaultLock::~VaultLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor); // closing the only descriptor releases the lock
}

} // namespace zarvo
