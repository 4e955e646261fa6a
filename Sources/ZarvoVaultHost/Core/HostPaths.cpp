/*
 * Derives the host's data root, library search list and program folder from the environment and
 * the running process.
 */
#include "ZarvoVaultHost/Core/HostPaths.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/OQSLibrary.h"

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
    return OQSLibrary::candidates(programDirectory, liboqsVariable);
}

QString programDirectory()
{
    // The link is resolved before the folder is taken; otherwise the answer would be /proc/self.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

} // namespace zarvo::HostPaths
