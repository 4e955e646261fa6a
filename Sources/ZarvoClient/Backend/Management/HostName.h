#pragma once

#include <QString>

namespace zarvo::HostName {

// The machine's short host name: gethostname trimmed and cut at the first "."; "Mac" when that gives nothing.
QString posix();

} // namespace zarvo::HostName
