#pragma once

#include <QSslConfiguration>

// Transport rules for the client's own connections: https and wss with certificate checks. Development builds and
// tests may add a certificate authority and allow plain http and ws, only through the two settings below.
namespace zarvo::NetworkSecurity {

// Setting "zarvo.development.trustedCAFile": a PEM file whose certificates are trusted beside the system's.
// Setting "zarvo.development.allowPlainTransport": true lets http and ws through.
bool plainTransportAllowed();
QSslConfiguration sslConfiguration();

} // namespace zarvo::NetworkSecurity
