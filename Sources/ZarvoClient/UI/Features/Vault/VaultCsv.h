#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The password widget's plaintext CSV: reading other managers' exports and writing "name,url,username,password".
namespace zarvo::VaultCsv {

// The cells of one row as written: quotes removed, doubled quotes read as one, nothing trimmed. Never empty.
QStringList parseLine(const QString& line);

// The rows of a file: split at every line-break character outside quoted cells, rows without any
// non-blank cell left out.
QList<QStringList> parseRows(const QString& text);

// Space separators and the tab, at both ends.
QString trimBlanks(const QString& text);

// The columns of a header, each found by the first of its names that the (lower-cased, trimmed) header holds.
struct Columns
{
    std::optional<qsizetype> label;
    std::optional<qsizetype> username;
    qsizetype password = 0;
    std::optional<qsizetype> website;
};
std::optional<Columns> findColumns(const QStringList& header);

// One password to import, its texts as they go into the entry.
struct ImportedRow
{
    QString label;
    QString username;
    QString url;
    QString password;
    bool operator==(const ImportedRow&) const = default;
};

struct ImportPlan
{
    QList<ImportedRow> rows;
    int skipped = 0; // data rows without a password
};

// Why a CSV file holds nothing to import.
struct ImportError
{
    enum class Code {
        noRows,
        noPasswordColumn,
    };
    Code code;

    QString description() const;
    bool operator==(const ImportError&) const = default;
};

// The rows of a CSV file worth importing. The password cell is kept exactly; the other cells are trimmed.
// Without a label column, or with a blank label cell, the label is the website, else "Imported": never the
// password.
std::expected<ImportPlan, ImportError> planImport(const QString& text);

// One cell as the export writes it: quoted when it holds a comma, a quote, a line break or blanks at its ends.
QString quoteCell(const QString& cell);

struct ExportedRow
{
    QString name;
    QString url;
    QString username;
    QString password;
};

// The header line, then one line per row, joined by line feeds, no line break at the end.
QString exportText(const QList<ExportedRow>& rows);

} // namespace zarvo::VaultCsv
