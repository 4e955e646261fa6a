#pragma once

#include "ZarvoFoundation/Files.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace zarvo {

// The product's own files, which the scans leave alone and whose programs the process monitor trusts: the
// folders only the product fills (its services' folder, library, resources, the endpoint agent's folder and the
// "edr" folder) and its programs by their files, never by a folder they share with others, such as /usr/bin.
class OwnFiles final
{
public:
    // As laid out around the client's program folder, and as the disk holds them now.
    explicit OwnFiles(const QString& binDirectory);
    // The running client's, worked out once.
    static const OwnFiles& installed();

    // True when the path, with its links resolved, is one of the programs or lies in one of the folders.
    bool contains(const QString& path) const;
    // The same for a path already free of links (absolute, clean); the disk is asked only about a program's path.
    bool containsResolved(const QString& resolvedPath) const;
    // Whether the file is one of the product's programs or the endpoint agent's.
    bool isProgram(const Files::Node& file) const;

    const QStringList& folders() const { return m_folders; }

    // Whether the resolved path is one of the folders or lies inside one; a sibling that merely starts with a
    // folder's name does not.
    static bool inFolders(const QString& resolvedPath, const QStringList& folders);
    // The path with the links of the part that exists resolved, so a name not created yet still compares by
    // its folder.
    static QString resolved(const QString& path);

private:
    QStringList m_folders;
    QHash<QString, Files::Node> m_programs; // by resolved path
};

} // namespace zarvo
