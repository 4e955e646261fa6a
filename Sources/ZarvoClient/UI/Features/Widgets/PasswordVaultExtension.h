#pragma once

#include <QStringList>
#include <QUrl>

// The password vault's browser extension, as the Widgets page offers it.
namespace zarvo::PasswordVaultExtension {

// The Chrome Web Store listing of the first extension the vault's native-messaging manifest admits.
QUrl storeUrl();

// The browsers tried in order, by program name on PATH.
QStringList browserPrograms();

// Starts the first browser found on PATH, detached, with the listing; without one, hands the listing to
// the desktop's default handler. Nothing is reported either way.
void open();

} // namespace zarvo::PasswordVaultExtension
