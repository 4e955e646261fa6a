#pragma once

#include <QStringList>
#include <QUrl>

class QObject;

// The password vault's browser extension, as the Widgets page offers it.
namespace zarvo {
class SerialQueue;
}

namespace zarvo::PasswordVaultExtension {

// The Chrome Web Store listing of the first extension the vault's native-messaging manifest admits.
QUrl storeUrl();

// The browsers tried in order, by program name on PATH.
QStringList browserPrograms();

// Looks on PATH and starts the first browser found, detached, with the listing, on `queue`; without one, hands
// the listing to the desktop's default handler on the GUI thread, unless `context` is gone by then. Nothing is
// reported either way.
void open(QObject* context, SerialQueue& queue);

} // namespace zarvo::PasswordVaultExtension
