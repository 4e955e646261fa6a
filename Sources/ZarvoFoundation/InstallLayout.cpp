/*
 * Derives the installed paths from a prefix by working on the text of paths; the disk is asked
 * only whether the programs folder exists and where /proc/self/exe leads. Functions that start
 * from a program's folder go through prefixOf() first.
 */
#include "ZarvoFoundation/InstallLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zarvo::InstallLayout {

namespace {

const QLatin1String productFolder("zarvo-client");

} // namespace

QString prefixOf(const QString& programDirectory)
{
    const QString folder = QDir::cleanPath(programDirectory);
    // Both folder names must match: "/opt/x/libexec/zarvo-client" gives "/opt/x", while
    // "/srv/zarvo-client" fails the second test and gives its plain parent, "/srv".
    if (QFileInfo(folder).fileName() == productFolder) {
        const QString parent = QFileInfo(folder).path();
        if (QFileInfo(parent).fileName() == QLatin1String("libexec"))
            return QFileInfo(parent).path();
    }
    return QFileInfo(folder).path();
}

QString systemConfigDirectory(const QString& prefix)
{
    const QString cleaned = QDir::cleanPath(prefix);
    // Compared in cleaned form, so that "/usr/" maps to "/etc" as well.
    return cleaned == QLatin1String("/usr") ? QStringLiteral("/etc") : cleaned + QStringLiteral("/etc");
}

QString productConfigDirectory(const QString& prefix)
{
    return systemConfigDirectory(prefix) + QLatin1Char('/') + productFolder;
}

QString opensslModulesDirectory(const QString& prefix)
{
    return prefix + QStringLiteral("/lib/") + productFolder + QStringLiteral("/ossl-modules");
}

QString clientProgram(const QString& prefix)
{
    return prefix + QStringLiteral("/bin/ZarvoClient");
}

QString programsDirectory(const QString& binDirectory)
{
    const QString installed = prefixOf(binDirectory) + QStringLiteral("/libexec/") + productFolder;
    // For a build tree's "/b/bin" the path tested is "/b/libexec/zarvo-client"; where that is no
    // folder, "/b/bin" comes back.
    return QFileInfo(installed).isDir() ? installed : QDir::cleanPath(binDirectory);
}

QStringList productLibraryCandidates(const QString& programDirectory, const QString& fileName)
{
    const QString prefix = prefixOf(programDirectory);
    return { prefix + QStringLiteral("/lib/") + productFolder + QLatin1Char('/') + fileName,
        prefix + QStringLiteral("/lib/") + fileName };
}

QStringList pqcLibraryCandidates(const QString& programDirectory)
{
    return productLibraryCandidates(programDirectory, QStringLiteral("libzarvo-pqc.so"));
}

QString currentProgramDirectory()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

} // namespace zarvo::InstallLayout
