#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::OwnFiles {

// The folders whose contents are the product's own and never scanned: the program folder, the shared
// resources, the endpoint agent's folder and the "edr" folder, each with its links resolved. Not the whole
// install prefix, which may be a system-wide one such as /usr.
QStringList roots();

// True when the path, with its links resolved, is one of the roots or lies inside one.
bool contains(const QString& path, const QStringList& roots);
bool isOurOwnFile(const QString& path);
// The same for a path already free of links (absolute, clean): a prefix comparison, nothing asked of the disk.
bool containsResolved(const QString& resolvedPath, const QStringList& roots);
bool isOurOwnResolvedFile(const QString& resolvedPath);

} // namespace zarvo::OwnFiles
