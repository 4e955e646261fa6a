#pragma once

#include <QString>

namespace zarvo::ResourceFile {

// The path of a resource (for example "icons/xmark.svg"): the installed or build tree's resource
// folder first, then the source tree the program was built from, for a program started elsewhere.
QString path(const QString& relativePath);

} // namespace zarvo::ResourceFile
