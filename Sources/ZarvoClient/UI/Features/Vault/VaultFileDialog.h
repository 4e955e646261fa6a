#pragma once

#include <QString>

#include <optional>

class QWidget;

// The file choices of CSV import and export. Tests set the next answer instead of clicking a dialog.
namespace zarvo::VaultFileDialog {

// A CSV file to import; none when cancelled.
std::optional<QString> openCsv(QWidget* parent);

// Where to export: first a warning that the file is not encrypted (the save dialog has no room for it),
// then the save dialog proposing "zarvo-vault.csv"; none when either is cancelled.
std::optional<QString> saveCsv(QWidget* parent);

// The next openCsv or saveCsv answers this without showing anything (none: cancelled).
void setNextAnswer(std::optional<QString> answer);

} // namespace zarvo::VaultFileDialog
