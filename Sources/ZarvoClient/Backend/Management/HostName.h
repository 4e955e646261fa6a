#pragma once

#include <QString>

namespace zarvo::HostName {

// The machine's short host name: gethostname through shortName().
QString posix();

// A host name trimmed and cut at the first "."; "Linux" when that leaves nothing, or only the kernel's "(none)"
// of a machine that was never given a name.
QString shortName(const QString& hostName);

} // namespace zarvo::HostName
