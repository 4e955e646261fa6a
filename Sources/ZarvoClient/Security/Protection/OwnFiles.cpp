/*
 * Answers whether a path or a file belongs to the client's own installation. The constructor
 * derives folders and single programs from the binary directory and stores them with links
 * resolved, the programs together with their file nodes. Path lookups need the same resolved form:
 * one entry point resolves first, the other expects it done. A folder match is enough by itself,
 * whereas a program must also still have its recorded node.
 */
#include "ZarvoClient/Security/Protection/OwnFiles.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo {

namespace {

const QString agentFolder = QStringLiteral("/var/ossec");

} // namespace

OwnFiles::OwnFiles(const QString& binDirectory)
{
    const QString bin = QDir::cleanPath(binDirectory);
    const QString prefix = InstallLayout::prefixOf(bin);
    const QString services = InstallLayout::programsDirectory(bin);
    QStringList folders { prefix + QStringLiteral("/lib/zarvo-client"), agentFolder, EndpointSecurity::edrDirectory() };
    // The /proc entry leads to the running executable, which is thus included even when it was
    // started from outside the prefix.
    QStringList programs { InstallLayout::clientProgram(prefix), QStringLiteral("/proc/self/exe") };
    // The services' own folder when installed; in the build tree they lie among every other program built.
    if (services != bin)
        folders << services;
    else
        for (const char* name : { "zarvo-helper", "ZarvoTunnel", "ZarvoVaultHost" })
            programs << bin + u'/' + QLatin1String(name);
    if (const QString resources = prefix + QStringLiteral("/share/zarvo-client"); QFileInfo(resources).isDir())
        folders << resources;
    for (const QString& folder : folders)
        m_folders << resolved(folder);
    m_folders.removeDuplicates();

    // These paths already match through the agent's folder; listing them adds their nodes, which
    // isProgram compares.
    const QDir agentPrograms(agentFolder + QStringLiteral("/bin"));
    for (const QString& name : agentPrograms.entryList(QDir::Files))
        programs << agentPrograms.filePath(name);
    for (const QString& program : programs) {
        // A program that is not there has no node and is left out.
        if (const auto file = Files::node(program))
            m_programs.insert(resolved(program), *file);
    }
}

const OwnFiles& OwnFiles::installed()
{
    // Built once, on the first call; programs replaced or added later are not picked up until the
    // process restarts.
    static const OwnFiles files(AppPaths::binDirectory());
    return files;
}

bool OwnFiles::contains(const QString& path) const
{
    return containsResolved(resolved(path));
}

bool OwnFiles::containsResolved(const QString& resolvedPath) const
{
    if (inFolders(resolvedPath, m_folders))
        return true;
    // The path of an own program holds it only while the file is still the one installed.
    const auto program = m_programs.constFind(resolvedPath);
    return program != m_programs.cend() && Files::node(resolvedPath) == *program;
}

// Compares nodes only, so the path by which the file was reached plays no part.
bool OwnFiles::isProgram(const Files::Node& file) const
{
    for (const Files::Node& program : m_programs)
        if (program == file)
            return true;
    return false;
}

bool OwnFiles::inFolders(const QString& resolvedPath, const QStringList& folders)
{
    for (const QString& root : folders) {
        if (!resolvedPath.startsWith(root))
            continue;
        // A shared prefix is not enough: for the root /var/ossec, /var/ossec/bin has a slash at
        // index 10 and matches, while /var/ossec2 has a 2 there and does not.
        if (resolvedPath.size() == root.size() || root.endsWith(u'/') || resolvedPath.at(root.size()) == u'/')
            return true;
    }
    return false;
}

QString OwnFiles::resolved(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    // The canonical path is empty for a file that does not exist, so its folder is resolved
    // instead and the name put back. If the folder is missing too, the absolute path is only
    // cleaned, with links left unresolved.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : parent + QLatin1Char('/') + info.fileName();
}

} // namespace zarvo
