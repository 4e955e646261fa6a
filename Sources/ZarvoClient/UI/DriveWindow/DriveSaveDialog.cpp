#include "ZarvoClient/UI/DriveWindow/DriveSaveDialog.h"

#include <QFileDialog>

#include <utility>

namespace zarvo::DriveSaveDialog {

namespace {

std::optional<std::optional<QString>>& nextSaveAnswer()
{
    static std::optional<std::optional<QString>> answer;
    return answer;
}

} // namespace

std::optional<QString> chooseFile(QWidget* parent, const QString& suggested)
{
    if (auto answer = std::exchange(nextSaveAnswer(), std::nullopt))
        return *answer;
    const QString chosen
        = QFileDialog::getSaveFileName(parent, QStringLiteral("Save from the Company Drive"), suggested);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void setNextAnswer(std::optional<QString> answer)
{
    nextSaveAnswer() = std::move(answer);
}

} // namespace zarvo::DriveSaveDialog
