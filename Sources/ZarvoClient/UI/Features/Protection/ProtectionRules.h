#pragma once

#include "ZarvoClient/Core/PolicyState.h"
#include "ZarvoClient/Core/ProtectionCatalog.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionPaging.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// What the protection-rules widget shows, decided without a window.
namespace zarvo::ProtectionRules {

// "Detection: on".
QString pillText(const QString& label, bool on);

struct SwitchState
{
    bool enforced = false;
    std::optional<QString> reason; // why it cannot work here
    bool usable = false;
};
SwitchState switchState(const ProtectionCategory& category, const PolicyRules& rules,
    const QMap<QString, QString>& locallyUnavailable, bool anyApplying);

QString emptyDetectionsText(qsizetype page);
bool showsPager(qsizetype page, bool hasOlder);
QString pageLabel(qsizetype page);

enum class RowAction { endIt, allow, allowAndResume, quarantine, keep, reveal };
// The buttons of a pending finding; none once decided (then the badge shows).
QList<RowAction> rowActions(const SecurityFinding& finding);
QString actionTitle(RowAction action);
bool isDecided(const SecurityFinding& finding);

// The detail block's label and value lines.
QList<QPair<QString, QString>> detailLines(const SecurityFinding& finding);

QString quarantineTitle(qsizetype count);
QString trustedTitle(qsizetype count);
// The file name of a path.
QString lastComponent(const QString& path);
// The folder a path lies in, the home folder shown as "~".
QString folderOf(const QString& path, const QString& home);

} // namespace zarvo::ProtectionRules
