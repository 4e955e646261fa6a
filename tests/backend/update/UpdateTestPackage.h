#pragma once

#include <QByteArray>

namespace zarvo::test {

// The bytes of a real Debian package "zarvo-client" of `version`, with `payloadBytes` of content that does
// not compress, built by dpkg-deb.
QByteArray updateTestPackage(const QByteArray& version, qsizetype payloadBytes);

} // namespace zarvo::test
