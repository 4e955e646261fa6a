#include "FuzzSupport.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostKEM.h"
#include "ZarvoVaultHost/Core/NativeHostHandler.h"
#include "ZarvoVaultHost/Core/NativeMessagingHost.h"

#include <QDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

// What the browser writes to the vault host's standard input: the framing, then each request as the host
// answers it, on a vault of the process's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static zarvo::HostKEM kem({ QStringLiteral(ZARVO_PQC_LIBRARY) });
    static zarvo::VaultStore vault(
        zarvo::fuzz::processRoot() + QStringLiteral("/vault"), kem, zarvo::NormalizeMode::host);
    static const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int input = ::memfd_create("native-message", MFD_CLOEXEC);
    if (input < 0 || output < 0)
        std::abort();
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = ::write(input, data + written, size - written);
        if (count <= 0)
            std::abort();
        written += static_cast<std::size_t>(count);
    }
    ::lseek(input, 0, SEEK_SET);
    zarvo::NativeHostHandler handler(vault, [](const QString&) {});
    zarvo::NativeMessagingHost::run(handler, input, output, output);
    ::close(input);
    // Each input starts from empty entry lists; the key pair stays.
    for (const char* widget : { "password-vault", "secure-notes" }) {
        if (const auto folder = vault.widgetDirectory(QString::fromLatin1(widget)))
            QDir(*folder).removeRecursively();
    }
    return 0;
}
