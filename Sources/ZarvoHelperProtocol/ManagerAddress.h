#pragma once

#include <QString>

namespace zarvo {

// Whether the text (trimmed) is an address the endpoint agent can be pointed at: a DNS name, a dotted IPv4
// address or a bare IPv6 address. No port: the agent's configuration and its enrolment take the manager's
// port apart, and would read "host:1514" as a host of that name. The one rule of the client and the helper.
bool isValidManagerAddress(const QString& address);

} // namespace zarvo
