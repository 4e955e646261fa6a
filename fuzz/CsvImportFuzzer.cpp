#include "FuzzSupport.h"
#include "ZarvoClient/UI/Features/Vault/VaultCsv.h"

namespace {

using namespace zarvo::VaultCsv;
using zarvo::fuzz::require;

bool isBlank(const QString& cell)
{
    return trimBlanks(cell).isEmpty();
}

} // namespace

// A CSV file the user imports into the vault: its rows, and what the import takes from them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(zarvo::fuzz::bytes(data, size));
    const QList<QStringList> rows = parseRows(text);
    for (const QStringList& row : rows) {
        require(!row.isEmpty() && !std::all_of(row.begin(), row.end(), isBlank), "a row has a cell that is not blank");
        // A row the export writes is read back cell for cell.
        QStringList quoted;
        for (const QString& cell : row)
            quoted.append(quoteCell(cell));
        require(parseRows(quoted.join(u',')) == QList<QStringList> { row }, "a row reads back as written");
    }

    const auto plan = planImport(text);
    if (!plan) {
        require(!rows.isEmpty() || plan.error().code == ImportError::Code::noRows, "a file without rows has none");
        return 0;
    }
    require(plan->rows.size() + plan->skipped <= rows.size() - 1, "each import is a data row");
    QList<ExportedRow> exported;
    for (const ImportedRow& row : plan->rows) {
        require(!row.password.isEmpty(), "a row without a password is skipped");
        require(!row.label.isEmpty(), "every row has a label");
        exported.append({ row.label, row.url, row.username, row.password });
    }
    // What the vault exports imports again as it was.
    const auto again = planImport(exportText(exported));
    require(again && again->rows == plan->rows && again->skipped == 0, "an exported vault imports as it was");
    return 0;
}
