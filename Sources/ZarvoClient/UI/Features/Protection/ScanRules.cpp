#include "ZarvoClient/UI/Features/Protection/ScanRules.h"

#include "ZarvoClient/UI/Components/Theme.h"

namespace zarvo::ScanRules {

double progress(const ScanStatus& status)
{
    if (status.filesTotal < 1)
        return 0;
    return double(status.filesScanned) / double(status.filesTotal);
}

QString counter(const ScanStatus& status)
{
    return QStringLiteral("%L1 / %L2").arg(status.filesScanned).arg(status.filesTotal);
}

QString timeLeft(std::optional<qint64> etaSeconds)
{
    if (!etaSeconds || *etaSeconds <= 0)
        return {};
    return QStringLiteral("~%1m %2s left").arg(*etaSeconds / 60).arg(*etaSeconds % 60);
}

EmptyState emptyFindings(const ScanStatus& status, const std::optional<ScanRun>& chosen)
{
    const auto nothingIn = [](qint64 files) {
        return EmptyState { QStringLiteral("checkmark.seal"), Theme::success(),
            QStringLiteral("Nothing found in %L1 files.").arg(files) };
    };
    if (chosen)
        return nothingIn(chosen->filesScanned);
    if (status.state == QLatin1String("completed"))
        return nothingIn(status.filesScanned);
    if (status.state == QLatin1String("running"))
        return { QStringLiteral("hourglass"), Theme::textTertiary(),
            QStringLiteral("Scanning… nothing found so far.") };
    return { QStringLiteral("magnifyingglass"), Theme::textTertiary(),
        QStringLiteral("Run a scan to check this computer.") };
}

std::optional<QString> moreFindings(qint64 findingsCount, qsizetype shown)
{
    if (findingsCount <= shown)
        return std::nullopt;
    return QStringLiteral("%L1 more").arg(findingsCount - shown);
}

QString historyTitle(bool chosen)
{
    return chosen ? QStringLiteral("Results of this scan") : QStringLiteral("Previous scans");
}

QString runModeText(const ScanRun& run)
{
    QString mode = run.mode;
    if (!mode.isEmpty())
        mode[0] = mode[0].toUpper();
    return run.cancelled ? mode + QStringLiteral(" · cancelled") : mode;
}

QString runFilesText(const ScanRun& run)
{
    return QStringLiteral("%L1 files").arg(run.filesScanned);
}

QString runResultText(const ScanRun& run)
{
    return run.findingsCount == 0 ? QStringLiteral("clean") : QStringLiteral("%L1 found").arg(run.findingsCount);
}

QColor runResultColour(const ScanRun& run)
{
    return run.findingsCount == 0 ? Theme::textTertiary() : Theme::warning();
}

} // namespace zarvo::ScanRules
