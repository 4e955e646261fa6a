#include "ZarvoHelper/Core/OrphanCleanup.h"

#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/WazuhControl.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo {

namespace {

// Takes a path away without following it: a link is removed as a link, a folder with what is in it.
void removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString socketUnitBeside(const QString& serviceUnit)
{
    QString socketUnit = serviceUnit;
    if (socketUnit.endsWith(QLatin1String(".service")))
        socketUnit.chop(static_cast<qsizetype>(qstrlen(".service")));
    return socketUnit + QStringLiteral(".socket");
}

} // namespace

OrphanCleanup::OrphanCleanup(HelperSettings settings)
    : m_settings(std::move(settings))
{
}

bool OrphanCleanup::isNeeded() const
{
    return !QFileInfo::exists(m_settings.applicationPath) && QFileInfo::exists(m_settings.jobDefinition);
}

void OrphanCleanup::run() const
{
    const QString name = QLatin1String(helperMachServiceName);
    HelperLog::write(QStringLiteral("helper: ") + m_settings.applicationPath
        + QStringLiteral(" is gone but this daemon is still installed — the app was deleted without "
                         "being uninstalled"));
    // An agent the administrator installed is theirs to remove.
    if (QFileInfo::exists(m_settings.agentFolder) && WazuhControl::installedByProduct(m_settings)) {
        HelperLog::write(QStringLiteral("helper: stopping and removing the endpoint agent"));
        HelperLog::runTool(m_settings.systemctl,
            { QStringLiteral("disable"), QStringLiteral("--now"), QFileInfo(m_settings.agentUnitFile).fileName() });
        removeEntry(m_settings.agentUnitFile);
        removeEntry(m_settings.agentFolder);
        QFile::remove(m_settings.agentMarker);
    }
    HelperLog::write(QStringLiteral("helper: the user's data under ~/.local/share/Tessarivane is deliberately left "
                                    "alone — removing a vault from a boot daemon with nobody to ask is not this "
                                    "code's decision to make"));
    HelperLog::write(QStringLiteral("helper: removing its own service definition"));
    removeEntry(m_settings.jobDefinition);
    removeEntry(socketUnitBeside(m_settings.jobDefinition));
    // Without --no-block the stop would wait for this very process to end.
    HelperLog::runTool(m_settings.systemctl,
        { QStringLiteral("--no-block"), QStringLiteral("stop"), name + QStringLiteral(".socket"),
            name + QStringLiteral(".service") });
    HelperLog::write(QStringLiteral("helper: cleanup complete, exiting"));
}

} // namespace zarvo
