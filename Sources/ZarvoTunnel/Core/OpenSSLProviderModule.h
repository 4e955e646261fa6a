#pragma once

#include "ZarvoRootService/NoFollowFile.h"

#include <QString>

#include <expected>

namespace zarvo::OpenSSLProviderModule {

inline constexpr auto moduleFileName = "zarvopqc.so";

// Why the module may not be loaded as root; the text goes to the service log.
struct ModuleError
{
    enum class Code {
        folderNotAbsolute,
        missing,
        notFolder,
        notRegularFile,
        notOwnedByRoot,
        writableByOthers,
        symbolicLink,
    };

    Code code;
    QString path;

    QString description() const;
    bool operator==(const ModuleError&) const = default;
};

// The module as it was checked, held open: whoever loads it through loadPath() gets that file, whatever
// its path names by then.
class TrustedModule final
{
public:
    TrustedModule(QString path, NoFollowFile::Descriptor file);

    const QString& path() const { return m_path; }
    // Opened close-on-exec; a child that is to load the module clears that flag on this number.
    int descriptor() const { return m_file.get(); }
    // The open file itself, for this process and for a child that inherits descriptor().
    QString loadPath() const;

private:
    QString m_path;
    NoFollowFile::Descriptor m_file;
};

// The product's OpenSSL provider in `folder`, for openvpn to load as root: only when every folder from
// "/" down and the module are root's own, none writable by group or others and none a symbolic link.
// Each step is checked on what was opened, so no path is looked up twice.
std::expected<TrustedModule, ModuleError> openTrustedModule(const QString& folder);

} // namespace zarvo::OpenSSLProviderModule
