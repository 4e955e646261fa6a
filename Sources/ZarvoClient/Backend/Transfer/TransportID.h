#pragma once

#include "ZarvoClient/Core/VPNSession.h"

#include <QString>

// How this client and its peers are named on the transfer relay. Callable from any thread.
namespace zarvo {

// The key form in which ids are compared: spaces and tabs trimmed at both ends, every "-" removed,
// lower-cased. Line breaks are not trimmed.
QString normalisedTransportID(const QString& id);

// "ws://" + the tunnel address's first two parts + ".0.1:8099/" with the announcement as query items;
// falls back to "10.17" (with an error-log line) when the address has fewer than two parts.
QString relayURI(const QString& tunnelIP, const QString& commonName, bool qkdReady, const QString& endpoint,
    const QString& username);

// This device's own id in key form: the tunnel session's client common name, else the active account's
// device id, else "".
QString selfTransportID(const VPNSession& session);

} // namespace zarvo
