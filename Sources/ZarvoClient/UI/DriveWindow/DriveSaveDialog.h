#pragma once

#include <QString>

#include <optional>

class QWidget;

// Where a download from the company drive is saved. Tests set the next answer instead of clicking a dialog.
namespace zarvo::DriveSaveDialog {

// The file to write, starting from `suggested`; none when cancelled.
std::optional<QString> chooseFile(QWidget* parent, const QString& suggested);

// The next chooseFile answers this without showing anything (none: cancelled).
void setNextAnswer(std::optional<QString> answer);

} // namespace zarvo::DriveSaveDialog
