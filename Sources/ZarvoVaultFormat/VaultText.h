#pragma once

#include <QString>

namespace zarvo {

// The first `limit` user-perceived characters (extended grapheme clusters), so a cut never splits one.
QString firstCharacters(const QString& text, qsizetype limit);

} // namespace zarvo
