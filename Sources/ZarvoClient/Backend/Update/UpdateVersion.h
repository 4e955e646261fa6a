#pragma once

#include <QString>

namespace zarvo::UpdateVersion {

// Whether `candidate` is strictly newer than `current`, compared number by number at the dots; a piece that
// is not a whole base-10 number counts as 0, and missing pieces count as 0.
bool isNewer(const QString& candidate, const QString& current);

} // namespace zarvo::UpdateVersion
