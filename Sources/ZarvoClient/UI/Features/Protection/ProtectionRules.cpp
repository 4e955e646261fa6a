#include "ZarvoClient/UI/Features/Protection/ProtectionRules.h"

#include "ZarvoClient/UI/Features/Protection/DetectionBadge.h"

namespace zarvo::ProtectionRules {

QString pillText(const QString& label, bool on)
{
    return label + QStringLiteral(": ") + (on ? QStringLiteral("on") : QStringLiteral("off"));
}

SwitchState switchState(const ProtectionCategory& category, const PolicyRules& rules,
    const QMap<QString, QString>& locallyUnavailable, bool anyApplying)
{
    SwitchState state;
    state.enforced = rules.value(category.id, PolicyState::none) == PolicyState::enforced;
    if (locallyUnavailable.contains(category.id))
        state.reason = locallyUnavailable.value(category.id);
    const bool lockedOn = state.enforced && category.enabled;
    state.usable = !anyApplying && !lockedOn && !state.reason;
    return state;
}

QString emptyDetectionsText(qsizetype page)
{
    return page == 0 ? QStringLiteral("Nothing has been flagged on this computer.")
                     : QStringLiteral("No more detections.");
}

bool showsPager(qsizetype page, bool hasOlder)
{
    return page > 0 || hasOlder;
}

QString pageLabel(qsizetype page)
{
    return QStringLiteral("Page %1").arg(page + 1);
}

bool isDecided(const SecurityFinding& finding)
{
    return finding.action != QLatin1String("pending");
}

QList<RowAction> rowActions(const SecurityFinding& finding)
{
    QList<RowAction> actions;
    if (isDecided(finding))
        return actions;
    if (finding.pid) {
        actions << RowAction::endIt;
        actions << (finding.suspended.value_or(false) ? RowAction::allowAndResume : RowAction::allow);
    }
    if (!finding.filePath.isEmpty())
        actions << RowAction::quarantine << RowAction::keep << RowAction::reveal;
    return actions;
}

QString actionTitle(RowAction action)
{
    switch (action) {
    case RowAction::endIt:
        return QStringLiteral("End it");
    case RowAction::allow:
        return QStringLiteral("Allow");
    case RowAction::allowAndResume:
        return QStringLiteral("Allow and resume");
    case RowAction::quarantine:
        return QStringLiteral("Quarantine");
    case RowAction::keep:
        return QStringLiteral("Keep");
    case RowAction::reveal:
        return QStringLiteral("Show in file manager");
    }
    return {};
}

QList<QPair<QString, QString>> detailLines(const SecurityFinding& finding)
{
    QList<QPair<QString, QString>> lines { { QStringLiteral("File"), finding.fileName } };
    if (!finding.filePath.isEmpty())
        lines.append({ QStringLiteral("Path"), finding.filePath });
    lines.append({ QStringLiteral("What matched"), finding.desc });
    lines.append({ QStringLiteral("Rule"), finding.rule });
    lines.append({ QStringLiteral("Engine"), finding.engine });
    lines.append({ QStringLiteral("Severity"), capitalisedWords(finding.severity) });
    lines.append({ QStringLiteral("Seen"), finding.ts });
    return lines;
}

QString quarantineTitle(qsizetype count)
{
    return QStringLiteral("Quarantine · %1 held").arg(count);
}

QString trustedTitle(qsizetype count)
{
    return QStringLiteral("Marked safe · %1").arg(count);
}

QString lastComponent(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

QString folderOf(const QString& path, const QString& home)
{
    const QString folder = path.section(QLatin1Char('/'), 0, -2);
    if (folder.isEmpty())
        return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    if (!home.isEmpty() && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

} // namespace zarvo::ProtectionRules
