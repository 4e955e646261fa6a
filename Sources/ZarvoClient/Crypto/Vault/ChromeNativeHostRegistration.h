#pragma once

#include "ZarvoVaultFormat/NativeHostManifest.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Makes the vault host known to the Chromium-family browsers: one native-messaging manifest per browser in
// its per-user "NativeMessagingHosts" folder, rewritten at every launch so "path" follows the installation.
namespace zarvo::ChromeNativeHostRegistration {

inline constexpr const auto& manifestFileName = NativeHostManifest::fileName;
// The browser extensions the manifest admits; the first is the vault's own, the one the Widgets page offers.
inline constexpr const auto& extensionIds = NativeHostManifest::extensionIds;

// The five keys of the manifest. `extraOrigins` follow the two shipped extension origins; only tests with
// an unpacked extension of their own pass any.
QJsonObject manifest(const QString& executablePath, const QStringList& extraOrigins = {});

// The browsers' folders below the configuration folder, in the order they are written.
QStringList targetFolders(const QString& configHome);

// Writes the manifest for binDirectory/ZarvoVaultHost into every target folder; without that program,
// writes nothing. Never fails to the caller: the outcome goes to the client or error log.
void install(const QString& binDirectory, const QString& configHome, const QStringList& extraOrigins = {});

// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();

} // namespace zarvo::ChromeNativeHostRegistration
