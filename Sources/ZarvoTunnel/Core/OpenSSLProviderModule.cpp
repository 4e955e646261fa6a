/*
 * Opens the provider module that openvpn loads as root and refuses it unless root alone controls
 * it and the way to it. openTrustedModule() walks down from "/" one name at a time: openBelow()
 * opens each name relative to the folder already held open, and rootOnlyProblem() judges the open
 * descriptor, not a path. The first problem ends the walk and is returned with the path reached so
 * far.
 */
#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace zarvo::OpenSSLProviderModule {

namespace {

// The checks run in a fixed order and the first failure is the one reported. A descriptor of -1
// makes fstat() fail and reads as missing, which is how a failed open of "/" is noticed.
std::optional<ModuleError::Code> rootOnlyProblem(int descriptor, bool directory)
{
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
        return ModuleError::Code::missing;
    // Has to precede the type check, which would report a linked folder as notFolder.
    if (S_ISLNK(status.st_mode))
        return ModuleError::Code::symbolicLink;
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return directory ? ModuleError::Code::notFolder : ModuleError::Code::notRegularFile;
    if (status.st_uid != 0)
        return ModuleError::Code::notOwnedByRoot;
    // In a sticky folder (as /tmp) others may add entries but never rename or remove root's, so the next step,
    // itself checked, cannot be swapped.
    const bool othersCannotReplaceEntries = directory && (status.st_mode & S_ISVTX);
    // A folder of mode 0775 is refused and one of mode 1777 passes; a module file gets no sticky
    // exemption.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !othersCannotReplaceEntries)
        return ModuleError::Code::writableByOthers;
    return std::nullopt;
}

// One step of the walk: `name` below the folder open as `parent`, never through a link.
std::expected<NoFollowFile::Descriptor, ModuleError::Code> openBelow(int parent, const QString& name, bool directory)
{
    // O_PATH with O_NOFOLLOW opens a link itself, so the check names it; the module is opened for reading.
    const int flags = O_CLOEXEC | O_NOFOLLOW | (directory ? O_PATH : O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK keeps a FIFO under the module's name from blocking here; the type check then
    // refuses it.
    const int descriptor = ::openat(parent, QFile::encodeName(name).constData(), flags);
    // A linked module fails here with ELOOP, as it is opened without O_PATH. Other failures, a
    // denied permission included, read as missing.
    if (descriptor < 0)
        return std::unexpected(errno == ELOOP ? ModuleError::Code::symbolicLink : ModuleError::Code::missing);
    NoFollowFile::Descriptor opened(descriptor);
    if (const auto problem = rootOnlyProblem(descriptor, directory))
        return std::unexpected(*problem);
    return opened;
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
    case Code::symbolicLink:
        return path + QStringLiteral(" is a symbolic link");
    }
    return {};
}

TrustedModule::TrustedModule(QString path, NoFollowFile::Descriptor file)
    : m_path(std::move(path))
    , m_file(std::move(file))
{
}

QString TrustedModule::loadPath() const
{
    // Descriptor 7 gives /proc/self/fd/7, which is resolved in the process that opens it, so a
    // child needs the same number.
    return QStringLiteral("/proc/self/fd/%1").arg(m_file.get());
}

std::expected<TrustedModule, ModuleError> openTrustedModule(const QString& folder)
{
    // Empty parts are dropped: "/opt//x/" walks opt, then x, and "/" walks nothing. An empty
    // folder fails the leading slash test below.
    const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!folder.startsWith(QLatin1Char('/')) || names.contains(QLatin1String("..")))
        return std::unexpected(ModuleError { ModuleError::Code::folderNotAbsolute, folder });
    NoFollowFile::Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (const auto problem = rootOnlyProblem(current.get(), true))
        return std::unexpected(ModuleError { *problem, QStringLiteral("/") });
    QString walked;
    for (const QString& name : names) {
        walked += QLatin1Char('/') + name;
        auto next = openBelow(current.get(), name, true);
        if (!next)
            return std::unexpected(ModuleError { next.error(), walked });
        // The parent is let go only now, since openBelow() needed it to open this folder.
        current = std::move(*next);
    }
    const QString module = walked + QLatin1Char('/') + QLatin1String(moduleFileName);
    auto file = openBelow(current.get(), QLatin1String(moduleFileName), false);
    if (!file)
        return std::unexpected(ModuleError { file.error(), module });
    return TrustedModule(module, std::move(*file));
}

} // namespace zarvo::OpenSSLProviderModule
