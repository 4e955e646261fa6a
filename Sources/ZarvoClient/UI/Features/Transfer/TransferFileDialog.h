#pragma once

#include <QString>

#include <optional>

class QWidget;

// The file and folder choices of the transfer screens. Tests set the next answer instead of clicking a
// dialog.
namespace zarvo::TransferFileDialog {

// One file to send; none when cancelled.
std::optional<QString> chooseFile(QWidget* parent);
// Where received files go ("Save Here"); none when cancelled.
std::optional<QString> chooseFolder(QWidget* parent, const QString& startingAt);

// The next chooseFile or chooseFolder answers this without showing anything (none: cancelled).
void setNextAnswer(std::optional<QString> answer);

} // namespace zarvo::TransferFileDialog
