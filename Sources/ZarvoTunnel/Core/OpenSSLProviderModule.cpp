#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"

#include <QFile>

#include <optional>
#include <sys/stat.h>

namespace zarvo::OpenSSLProviderModule {

namespace {

std::optional<ModuleError::Code> rootOnlyProblem(const QString& path, bool directory)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return ModuleError::Code::missing;
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return directory ? ModuleError::Code::notFolder : ModuleError::Code::notRegularFile;
    if (status.st_uid != 0)
        return ModuleError::Code::notOwnedByRoot;
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return ModuleError::Code::writableByOthers;
    return std::nullopt;
}

} // namespace

QString ModuleError::description() const
{
    switch (code) {
    case Code::folderNotAbsolute:
        return QStringLiteral("the module folder is not an absolute path: ") + path;
    case Code::missing:
        return path + QStringLiteral(" is missing");
    case Code::notFolder:
        return path + QStringLiteral(" is not a folder");
    case Code::notRegularFile:
        return path + QStringLiteral(" is not a regular file");
    case Code::notOwnedByRoot:
        return path + QStringLiteral(" is not owned by root");
    case Code::writableByOthers:
        return path + QStringLiteral(" is writable by others than root");
    }
    return {};
}

std::expected<QString, ModuleError> trustedModulePath(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QLatin1String("/..")))
        return std::unexpected(ModuleError { ModuleError::Code::folderNotAbsolute, folder });
    const QString module = folder + QLatin1Char('/') + QLatin1String(moduleFileName);
    for (const auto& [path, directory] : { std::pair { folder, true }, std::pair { module, false } }) {
        if (const auto problem = rootOnlyProblem(path, directory))
            return std::unexpected(ModuleError { *problem, path });
    }
    return module;
}

} // namespace zarvo::OpenSSLProviderModule
