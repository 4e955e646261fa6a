#include "FuzzSupport.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostKEM.h"
#include "ZarvoVaultHost/Core/NativeHostHandler.h"
#include "ZarvoVaultHost/Core/NativeMessageFraming.h"
#include "ZarvoVaultHost/Core/NativeMessagingHost.h"

#include <QDir>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using zarvo::fuzz::require;

// What the host wrote back: frames the browser can read, each an answer or the failure of one request, and
// never more of them than the requests could be.
void checkReplies(int output, std::size_t inputBytes)
{
    ::lseek(output, 0, SEEK_SET);
    std::size_t replies = 0;
    for (;;) {
        const auto reply = zarvo::NativeMessageFraming::read(output);
        require(reply.has_value(), "every reply is a frame the browser reads");
        if (!*reply)
            break;
        ++replies;
        const QJsonObject& object = **reply;
        const QJsonValue ok = object.value(QLatin1String("ok"));
        require(ok.isBool(), "a reply says whether it succeeded");
        require(ok.toBool() ? object.contains(QLatin1String("result"))
                            : !object.value(QLatin1String("error")).toString().isEmpty(),
            "a reply carries a result or says what failed");
        const auto encoded = zarvo::NativeMessageFraming::encode(object);
        require(encoded && quint32(encoded->size()) <= zarvo::NativeMessageFraming::largestMessage + 4,
            "a reply is within the browser's limit");
    }
    // Every request and every broken length costs the browser at least its four length bytes.
    require(replies <= inputBytes / 4 + 1, "a reply answers something the browser sent");
}

} // namespace

// What the browser writes to the vault host's standard input: the framing, then each request as the host
// answers it, on a vault of the process's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static zarvo::HostKEM kem({ QStringLiteral(ZARVO_PQC_LIBRARY) });
    static zarvo::VaultStore vault(
        zarvo::fuzz::processRoot() + QStringLiteral("/vault"), kem, zarvo::NormalizeMode::host);
    const int output = ::memfd_create("native-replies", MFD_CLOEXEC);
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
    checkReplies(output, size);
    ::close(output);
    // Each input starts from empty entry lists; the key pair stays.
    for (const char* widget : { "password-vault", "secure-notes" }) {
        if (const auto folder = vault.widgetDirectory(QString::fromLatin1(widget)))
            QDir(*folder).removeRecursively();
    }
    return 0;
}
