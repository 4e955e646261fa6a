#include "ZarvoClient/UI/Features/Protection/ProtectionPaging.h"

namespace zarvo::ProtectionRules {

QList<ProtectionCategory> groupMembers(const QList<ProtectionCategory>& categories, const QString& title)
{
    QList<ProtectionCategory> members;
    for (const ProtectionCategory& category : categories) {
        if (category.group == title)
            members << category;
    }
    return members;
}

QList<ProtectionCategory> grouped(const QList<ProtectionCategory>& categories)
{
    QList<ProtectionCategory> rows;
    for (const QString& title : ProtectionCatalog::groups())
        rows << groupMembers(categories, title);
    return rows;
}

DetectionPage loadPage(
    qsizetype page, const std::function<QList<SecurityFinding>(qsizetype offset, qsizetype limit)>& history)
{
    const auto load = [&](qsizetype index) {
        QList<SecurityFinding> found = history(index * pageSize, pageSize + 1);
        DetectionPage loaded { index, found.mid(0, pageSize), found.size() > pageSize };
        return loaded;
    };
    DetectionPage loaded = load(page);
    if (loaded.detections.isEmpty() && page > 0)
        loaded = load(page - 1);
    return loaded;
}

QString heldFindingsNote(qsizetype held)
{
    return QStringLiteral("%1 findings of processes still held were kept: end or allow them first.").arg(held);
}

} // namespace zarvo::ProtectionRules

namespace zarvo::ScanRules {

bool isRunning(const ScanStatus& status)
{
    return status.state == QLatin1String("running");
}

QString runInView(const QString& selectedRunID, const ScanStatus& status)
{
    return selectedRunID.isEmpty() ? status.runID : selectedRunID;
}

} // namespace zarvo::ScanRules
