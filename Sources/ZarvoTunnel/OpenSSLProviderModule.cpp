/*
 * Checks that a provider module and the folder holding it belong to root and can be written by
 * root alone, then returns the module's path. The first check that fails ends the search, and its
 * text becomes the error.
 */
#include "ZarvoTunnel/OpenSSLProviderModule.h"

#include <QFile>

#include <sys/stat.h>

namespace zarvo::OpenSSLProviderModule {

namespace {

// Empty when root alone can change the entry.
QString rootOnlyProblem(const QString& path, bool directory)
{
    struct stat status
    {
    };
    // lstat() describes a symlink itself, not its target, so a link fails the type test below.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + QStringLiteral(" is missing");
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return path + (directory ? QStringLiteral(" is not a folder") : QStringLiteral(" is not a regular file"));
    if (status.st_uid != 0)
        return path + QStringLiteral(" is not owned by root");
    // Mode 0755 passes; 0775 has the group write bit and is refused.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return path + QStringLiteral(" is writable by others than root");
    return {};
}

} // namespace

std::expected<QString, QString> trustedModulePath(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QLatin1String("/..")))
        return std::unexpected(QStringLiteral("the module folder is not an absolute path: ") + folder);
    const QString module = folder + QLatin1Char('/') + QLatin1String(moduleFileName);
    // The folder counts as much as the file: write access to it is enough to replace the module.
    for (const auto& [path, directory] : { std::pair { folder, true }, std::pair { module, false } }) {
        if (const QString problem = rootOnlyProblem(path, directory); !problem.isEmpty())
            return std::unexpected(problem);
    }
    return module;
}

} // namespace zarvo::OpenSSLProviderModule
