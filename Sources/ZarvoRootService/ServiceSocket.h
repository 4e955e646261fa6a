#pragma once

#include <QString>

class QLocalServer;

namespace zarvo {

// Listens on the socket the service manager passed (socket activation), or else on the path. Anyone may
// connect: who gets served is decided per connection.
bool listenOnServiceSocket(QLocalServer& server, const QString& socketPath);

} // namespace zarvo
