#pragma once

#include <QString>

#include <optional>

struct sockaddr;

namespace zarvo {

// The dotted form of an IPv4 socket address; nothing for a null address or another family.
std::optional<QString> numericIPv4(const sockaddr* address);

} // namespace zarvo
