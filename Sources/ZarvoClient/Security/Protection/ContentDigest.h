#pragma once

#include <QString>

#include <optional>

namespace zarvo::ContentDigest {

// Lower-case hexadecimal SHA-256 of the file's bytes, read in chunks; none when it cannot be read.
std::optional<QString> ofFile(const QString& path);

// The first 16 lower-case hexadecimal characters of the SHA-256 of the text's UTF-8 bytes: the identifier
// of findings and of quarantine entries made without one.
QString identifier(const QString& key);

} // namespace zarvo::ContentDigest
