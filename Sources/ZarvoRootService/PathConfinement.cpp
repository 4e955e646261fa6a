#include "ZarvoRootService/PathConfinement.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace zarvo {

namespace {

std::optional<QString> resolved(const QString& path)
{
    char buffer[PATH_MAX];
    if (!realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// Whether anything, a dangling link included, is at the path.
bool entryExists(const QString& path)
{
    struct stat status
    {
    };
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool isFolderOf(const QString& path, uid_t owner)
{
    struct stat status
    {
    };
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == owner;
}

} // namespace

std::optional<QString> confinedPath(const QString& path, const QString& dataRoot, std::optional<uid_t> rootOwner)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("..")) || path.contains(QChar(0)))
        return std::nullopt;
    const std::optional<QString> root = resolved(QDir::cleanPath(dataRoot));
    if (!root || (rootOwner && !isFolderOf(*root, *rootOwner)))
        return std::nullopt;

    const QString candidate = QDir::cleanPath(path);
    QString ancestor = candidate;
    QStringList missing;
    while (!entryExists(ancestor) && ancestor != QLatin1String("/")) {
        const qsizetype slash = ancestor.lastIndexOf(QLatin1Char('/'));
        missing.prepend(ancestor.mid(slash + 1));
        ancestor = slash == 0 ? QStringLiteral("/") : ancestor.left(slash);
    }
    // A link that leads nowhere resolves to nothing and is refused: writing through it would create its
    // target, wherever that is.
    const std::optional<QString> resolvedAncestor = resolved(ancestor);
    if (!resolvedAncestor)
        return std::nullopt;
    if (*resolvedAncestor != *root && !resolvedAncestor->startsWith(*root + QLatin1Char('/')))
        return std::nullopt;
    if (missing.isEmpty())
        return *resolvedAncestor;
    return *resolvedAncestor + QLatin1Char('/') + missing.join(QLatin1Char('/'));
}

} // namespace zarvo
