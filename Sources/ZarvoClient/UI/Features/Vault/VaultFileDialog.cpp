#include "ZarvoClient/UI/Features/Vault/VaultFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace zarvo::VaultFileDialog {

namespace {

std::optional<std::optional<QString>>& nextAnswer()
{
    static std::optional<std::optional<QString>> answer;
    return answer;
}

std::optional<std::optional<QString>> takeNextAnswer()
{
    return std::exchange(nextAnswer(), std::nullopt);
}

std::optional<QString> unlessEmpty(const QString& path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

const QString filter = QStringLiteral("CSV files (*.csv)");

} // namespace

std::optional<QString> openCsv(QWidget* parent)
{
    if (auto answer = takeNextAnswer())
        return *answer;
    return unlessEmpty(QFileDialog::getOpenFileName(parent, QStringLiteral("Import from CSV"), QString(), filter));
}

std::optional<QString> saveCsv(QWidget* parent)
{
    if (auto answer = takeNextAnswer())
        return *answer;
    const auto choice = QMessageBox::warning(parent, QStringLiteral("Export to CSV"),
        QStringLiteral("This file is NOT encrypted. Anyone who opens it can read every password."),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (choice != QMessageBox::Ok)
        return std::nullopt;
    return unlessEmpty(QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export to CSV"), QDir::home().filePath(QStringLiteral("zarvo-vault.csv")), filter));
}

void setNextAnswer(std::optional<QString> answer)
{
    nextAnswer() = std::move(answer);
}

} // namespace zarvo::VaultFileDialog
