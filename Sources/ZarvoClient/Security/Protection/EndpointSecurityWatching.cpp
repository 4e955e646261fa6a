/*
 * Turns file activity into findings. A path yields none when no rules are loaded, when it is one
 * of the client's own files or when it is trusted; otherwise it is scanned against the enabled
 * categories and the matches are returned for the caller to record. Renames are counted in a
 * sliding window, while a new startup item is recorded at once without a scan. The lock covers
 * only the settings and the rename state, and is released before scanning, recording or notifying.
 */
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Security/Protection/ContentDigest.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/OwnFiles.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/Clock.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace zarvo {

namespace {

const QString ransomwareShield = QStringLiteral("ransomware-shield");

SecurityFinding finding(const QString& key, const QString& engine, const QString& rule, const QString& severity,
    const QString& desc, const QString& path)
{
    SecurityFinding made;
    // The key alone feeds the id: path and rule for a scan match, the time for a rename storm, the
    // path for a startup item.
    made.id = ContentDigest::identifier(key);
    made.engine = engine;
    made.rule = rule;
    made.severity = severity;
    made.desc = desc;
    made.filePath = path;
    made.fileName = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    made.ts = Clock::nowUTCText();
    made.action = QStringLiteral("pending");
    return made;
}

} // namespace

QList<SecurityFinding> EndpointSecurity::scanFile(const QString& path)
{
    if (!m_dependencies.yara.isLoaded() || OwnFiles::installed().contains(path))
        return {};
    return scanOtherFile(path);
}

// For a caller that has already resolved the path: the resolved form serves only the own-files
// check, while the scan and its findings use the path as given.
QList<SecurityFinding> EndpointSecurity::scanResolvedFile(const QString& path, const QString& resolvedPath)
{
    if (!m_dependencies.yara.isLoaded() || OwnFiles::installed().containsResolved(resolvedPath))
        return {};
    return scanOtherFile(path);
}

QList<SecurityFinding> EndpointSecurity::scanOtherFile(const QString& path)
{
    if (isTrusted(path))
        return {};
    // Copied under the lock so that the scan, which can be slow, runs without it.
    QSet<QString> enabled;
    {
        std::lock_guard guard(m_lock);
        readSettingsLocked();
        enabled = m_enabledCategories;
    }
    QList<SecurityFinding> findings;
    for (const YaraMatch& match : m_dependencies.yara.scan(path, enabled)) {
        findings << finding(path + QLatin1Char(':') + match.rule, match.categoryID, match.rule, match.severity,
            match.description, path);
    }
    return findings;
}

void EndpointSecurity::recordRenames(qsizetype count)
{
    if (!isOn(ransomwareShield))
        return;
    const double now = static_cast<double>(Clock::nowMs()) / 1000.0;
    qsizetype inWindow = 0;
    {
        std::lock_guard guard(m_lock);
        // A count of zero or less still adds one stamp; a count of 5 adds five stamps of the same
        // moment.
        for (qsizetype i = 0; i < std::max<qsizetype>(count, 1); ++i)
            m_renameTimestamps.append(now);
        m_renameTimestamps.removeIf([now](double stamp) { return stamp < now - renameWindowSeconds; });
        inWindow = m_renameTimestamps.size();
        // The alert is armed again only once the window has emptied below the calm mark, so a
        // count hovering around the storm threshold does not alert repeatedly.
        if (inWindow < renameCalmBelow)
            m_ransomAlertSent = false;
        if (inWindow < renameStormThreshold || m_ransomAlertSent)
            return;
        // Set before the lock is released, so a concurrent call returns at the check above instead
        // of sending a second alert.
        m_ransomAlertSent = true;
    }
    const QString window = QString::number(static_cast<int>(renameWindowSeconds));
    record(finding(QStringLiteral("ransom") + QString::number(now, 'g', QLocale::FloatingPointShortest),
               ransomwareShield, QStringLiteral("RENAME_STORM"), QStringLiteral("critical"),
               QStringLiteral("Ransomware-pattern rename storm: %1 renames in %2s").arg(inWindow).arg(window), {}),
        false);
    m_dependencies.notifier.notify(Severity::error,
        QStringLiteral("Possible ransomware activity detected: %1 files renamed in %2 seconds.")
            .arg(inWindow)
            .arg(window),
        true);
}

void EndpointSecurity::reportPersistence(const QString& path)
{
    record(finding(path, QStringLiteral("persistence-monitor"), QStringLiteral("NEW_LAUNCH_ITEM"),
               QStringLiteral("high"), QStringLiteral("New startup item created: ") + QFileInfo(path).fileName(), path),
        true);
}

} // namespace zarvo
