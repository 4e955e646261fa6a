#pragma once

#include <QString>

#include <expected>

namespace zarvo::OpenSSLProviderModule {

inline constexpr auto moduleFileName = "zarvopqc.so";

// The path of the product's OpenSSL provider in `folder`, for openvpn to load as root: only when the
// folder and the module are root's own, not writable by group or others, and neither is a symlink.
// Otherwise the reason, for the service log.
std::expected<QString, QString> trustedModulePath(const QString& folder);

} // namespace zarvo::OpenSSLProviderModule
