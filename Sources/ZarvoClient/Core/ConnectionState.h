#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// The connection state the views show, in order from idle to failed.
enum class ConnectionState { disconnected, connecting, connected, error, invalid };

// "DISCONNECTED", "CONNECTING", "CONNECTED", "ERROR", "INVALID".
QString rawValue(ConnectionState state);
// Exact and case-sensitive; any other text has no state.
std::optional<ConnectionState> connectionStateFromRawValue(const QString& text);

} // namespace zarvo
