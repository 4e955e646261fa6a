#pragma once

#include "ZarvoVaultFormat/NativeHostManifest.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Makes the vault host known to the Chromium-family browsers: one native-messaging manifest per browser on this
// computer in its per-user "NativeMessagingHosts" folder, rewritten at every launch so "path" follows the
// installation, and taken away with the product.
namespace zarvo::ChromeNativeHostRegistration {

inline constexpr const auto& manifestFileName = NativeHostManifest::fileName;
// The browser extensions the manifest admits; the first is the vault's own, the one the Widgets page offers.
inline constexpr const auto& extensionIds = NativeHostManifest::extensionIds;

// The five keys of the manifest. `extraOrigins` follow the two shipped extension origins; only tests with
// an unpacked extension of their own pass any.
QJsonObject manifest(const QString& executablePath, const QStringList& extraOrigins = {});

// The folders below the configuration folder of the browsers on this computer (their own folder is there, or one
// of their programs is on PATH), in the order they are written.
QStringList targetFolders(const QString& configHome);

// Writes the manifest for binDirectory/ZarvoVaultHost into every target folder; without that program,
// writes nothing. Never fails to the caller: the outcome goes to the client or error log.
void install(const QString& binDirectory, const QString& configHome, const QStringList& extraOrigins = {});

// Deletes the manifest from every browser's folder, and the folder when nothing else is in it; a manifest that
// stays is named in the error log.
void uninstall(const QString& configHome);

// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();

} // namespace zarvo::ChromeNativeHostRegistration
