#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// Confines a path a caller hands to a root service to that caller's data root. Accepted: an absolute path
// without ".." whose existing part, with every link resolved, lies in the resolved root (or is the root).
// Missing trailing components are allowed, so a file can be named before it exists. The answer is the
// resolved form, so the caller acts on a path without links in its existing part. Refusals say nothing.
// A user's data root must resolve to a folder of that user (`rootOwner`): the user controls the root, and
// one turned into a link to a system folder would otherwise confine to that folder. A root the service's
// own settings name needs no owner.
std::optional<QString> confinedPath(const QString& path, const QString& dataRoot, std::optional<uid_t> rootOwner);

} // namespace zarvo
