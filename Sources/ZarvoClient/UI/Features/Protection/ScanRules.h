#pragma once

#include "ZarvoClient/Core/ScanRecords.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionPaging.h"

#include <QColor>
#include <QString>

#include <optional>

// What the scan widget shows, decided without a window.
namespace zarvo::ScanRules {

constexpr qsizetype historyLines = 10;

// Filled part of the bar, 0 to 1; empty while the total is not known.
double progress(const ScanStatus& status);
// "n / m".
QString counter(const ScanStatus& status);
// "~3m 5s left"; empty when absent or not above 0.
QString timeLeft(std::optional<qint64> etaSeconds);

struct EmptyState
{
    QString symbol;
    QColor colour;
    QString text;
};
// The empty findings area: a chosen run speaks of its own file count, else the live status does.
EmptyState emptyFindings(const ScanStatus& status, const std::optional<ScanRun>& chosen);

// "N more" when the run holds findings beyond those shown.
std::optional<QString> moreFindings(qint64 findingsCount, qsizetype shown);

QString historyTitle(bool chosen);
// "Quick", with a cancelled run marked.
QString runModeText(const ScanRun& run);
QString runFilesText(const ScanRun& run);
QString runResultText(const ScanRun& run);
QColor runResultColour(const ScanRun& run);

} // namespace zarvo::ScanRules
