#pragma once

#include "ZarvoVaultHost/Core/HostError.h"

#include <QByteArray>
#include <QJsonObject>

#include <expected>
#include <optional>

// The browser's native-messaging framing: a 4-byte length in the machine's byte order, then that many bytes
// of JSON, 1 to 1,048,576 of them in either direction.
namespace zarvo::NativeMessageFraming {

inline constexpr quint32 largestMessage = 1024 * 1024;

// One frame of compact JSON; "Native message is too large." above the limit.
std::expected<QByteArray, HostError> encode(const QJsonObject& message);

// Reads one frame from the descriptor, never past it. None at the end of input before a length byte.
// A bad length is answered without reading its body, so the next four bytes are the next length.
std::expected<std::optional<QJsonObject>, HostError> read(int descriptor);

// Writes all bytes, through short writes and interruptions.
std::expected<void, HostError> writeAll(int descriptor, const QByteArray& bytes);

} // namespace zarvo::NativeMessageFraming
