/*
 * Shows modal file and folder dialogs and returns the picked path, unless an answer was set
 * beforehand; that answer is used up by the next call of either function.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"

#include <QFileDialog>

#include <utility>

namespace zarvo::TransferFileDialog {

namespace {

// Two levels: an empty outer optional means no answer is set, while an outer one holding an empty
// inner one means a cancelled dialog.
std::optional<std::optional<QString>>& nextAnswer()
{
    static std::optional<std::optional<QString>> answer;
    return answer;
}

std::optional<QString> chosen(const QFileDialog& dialog, int result)
{
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

std::optional<QString> chooseFile(QWidget* parent)
{
    // The exchange empties the slot while reading it, so the call after this one shows a dialog
    // again.
    if (auto answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;
    QFileDialog dialog(parent, QStringLiteral("Choose a file to send"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen(dialog, dialog.exec());
}

std::optional<QString> chooseFolder(QWidget* parent, const QString& startingAt)
{
    if (auto answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;
    QFileDialog dialog(parent, QStringLiteral("Where should received files be saved?"), startingAt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save Here"));
    dialog.setWindowModality(Qt::ApplicationModal);
    return chosen(dialog, dialog.exec());
}

void setNextAnswer(std::optional<QString> answer)
{
    nextAnswer() = std::move(answer);
}

} // namespace zarvo::TransferFileDialog
