#include "FuzzSupport.h"
#include "ZarvoVaultFormat/VaultEntry.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostKEM.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdlib>

namespace {

zarvo::VaultStore& vault()
{
    static zarvo::HostKEM kem({ QStringLiteral(ZARVO_PQC_LIBRARY) });
    static zarvo::VaultStore store(
        zarvo::fuzz::processRoot() + QStringLiteral("/vault"), kem, zarvo::NormalizeMode::host);
    return store;
}

const QString widget = QStringLiteral("password-vault");

// Another program may have written the entry file: it is read as the vault reads it, and what decodes
// is written back to the same entries.
void entryFile(const QByteArray& bytes)
{
    const auto folder = vault().widgetDirectory(widget);
    if (!folder)
        std::abort();
    QFile file(*folder + QStringLiteral("/entries.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    (void)vault().load(widget);
    if (const auto entries = zarvo::decodeEntries(bytes))
        zarvo::fuzz::require(zarvo::decodeEntries(zarvo::encodeEntries(*entries)) == entries, "entries round-trip");
}

// A sealed secret opened with the vault's own key: every field as stored, the Base64 ones hostile.
void envelope(const QByteArray& bytes)
{
    const auto sealed = zarvo::VaultEnvelope::fromJson(QJsonDocument::fromJson(bytes).object());
    if (sealed)
        (void)vault().decrypt(widget, *sealed);
}

} // namespace

// Vault files on disk, picked by the first byte: a widget's entry file, or one sealed secret.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = zarvo::fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        entryFile(input);
    else
        envelope(input);
    return 0;
}
