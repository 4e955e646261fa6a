#pragma once

#include <QString>

#include <optional>

// How the management server's addresses are derived from one another.
namespace zarvo::ManagementAddress {

// The socket URL for a raw address the server or the account store gave: a path goes below `host`, an http(s)
// URL becomes ws(s) with its host and path only. Plain ws (unless the development setting allows it) and URLs
// naming another host than `host` are refused with a log line; refusals and unusable texts give nothing.
std::optional<QString> resolveSocketURL(const QString& raw, const QString& host, bool secure);

// Whether `url` is a socket URL the client may open for an account of `host`; logs why not.
bool isUsableSocketURL(const QString& url, const QString& host);

// "https" (for wss and https) or "http", "://", the host and any port of the socket URL; empty when it has no host.
QString apiBase(const QString& socketURL);

// The host of the socket URL, without scheme, port or path; nothing when it does not parse or has none.
std::optional<QString> host(const QString& socketURL);

} // namespace zarvo::ManagementAddress
