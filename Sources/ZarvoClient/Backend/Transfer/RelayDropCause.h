#pragma once

#include <QString>

#include <functional>

class QObject;
class QWebSocket;

namespace zarvo::RelayDropCause {

// Calls onDropped once, on context's thread, with why the socket ended: closed by this client or by the server
// with its code, refused, unreachable, timed out, or another failure with the system's words. A failing socket
// reports its error and its disconnection in either order; the cause is read once both have had their turn, and
// a close frame or an error tells more than the disconnection that follows it.
void watch(QWebSocket* socket, QObject* context, std::function<void(const QString&)> onDropped);

// Closes the socket with the code, so that its drop reads as this client's own close.
void closeHere(QWebSocket* socket, int code);

} // namespace zarvo::RelayDropCause
