#include "ZarvoClient/Security/Protection/OwnFiles.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo::OwnFiles {

namespace {

// Resolves the links of the part that exists, so a name not created yet still compares by its folder.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : parent + QLatin1Char('/') + info.fileName();
}

} // namespace

QStringList roots()
{
    static const QStringList list = [] {
        QStringList folders;
        // The installed product's own folders: its programs, the services and helpers beside them, the library.
        const QString bin = AppPaths::binDirectory();
        for (const QString& folder : { bin, InstallLayout::programsDirectory(bin),
                 InstallLayout::prefixOf(bin) + QStringLiteral("/lib/zarvo-client"), AppPaths::resources(),
                 QStringLiteral("/var/ossec"), EndpointSecurity::edrDirectory() })
            folders << resolved(folder);
        folders.removeDuplicates();
        return folders;
    }();
    return list;
}

bool contains(const QString& path, const QStringList& roots)
{
    return containsResolved(resolved(path), roots);
}

bool isOurOwnFile(const QString& path)
{
    return contains(path, roots());
}

bool containsResolved(const QString& resolvedPath, const QStringList& roots)
{
    for (const QString& root : roots) {
        if (!resolvedPath.startsWith(root))
            continue;
        // A sibling that merely starts with the root's name is not inside it.
        if (resolvedPath.size() == root.size() || root.endsWith(u'/') || resolvedPath.at(root.size()) == u'/')
            return true;
    }
    return false;
}

bool isOurOwnResolvedFile(const QString& resolvedPath)
{
    return containsResolved(resolvedPath, roots());
}

} // namespace zarvo::OwnFiles
