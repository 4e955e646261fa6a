#pragma once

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
    };

    Code code;
    QString path;

    QString description() const;
    bool operator==(const ModuleError&) const = default;
};

// The path of the product's OpenSSL provider in `folder`, for openvpn to load as root: only when the
// folder and the module are root's own, not writable by group or others, and neither is a symlink.
std::expected<QString, ModuleError> trustedModulePath(const QString& folder);

} // namespace zarvo::OpenSSLProviderModule
