#include "ZarvoVaultHost/HostPaths.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo::HostPaths {

QString root()
{
    return AppPaths::resolveRoot(
        qEnvironmentVariable("ZARVO_VPN_DATA"), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

QStringList libraryCandidates(const QString& programDirectory, const QString& liboqsVariable)
{
    QStringList candidates;
    if (liboqsVariable.startsWith(QLatin1Char('/')))
        candidates << liboqsVariable;
    candidates << QDir::cleanPath(programDirectory + QStringLiteral("/../lib/liboqs.so"))
               << programDirectory + QStringLiteral("/liboqs.so") //
               << QStringLiteral("/usr/local/lib/liboqs.so") //
               << QStringLiteral("/usr/local/lib/liboqs.so.5");
    candidates << InstallLayout::pqcLibraryCandidates(programDirectory);
    return candidates;
}

QString programDirectory()
{
    return InstallLayout::currentProgramDirectory();
}

} // namespace zarvo::HostPaths
