#include "FuzzSupport.h"
#include "ZarvoClient/UI/Features/Vault/VaultCsv.h"

// A CSV file the user imports into the vault.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(zarvo::fuzz::bytes(data, size));
    if (const auto plan = zarvo::VaultCsv::planImport(text)) {
        for (const auto& row : plan->rows)
            (void)zarvo::VaultCsv::quoteCell(row.password);
    }
    (void)zarvo::VaultCsv::parseRows(text);
    return 0;
}
