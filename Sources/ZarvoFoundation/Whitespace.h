#pragma once

#include <QString>

namespace zarvo {

// Trims spaces, tabs and the other Unicode space separators at both ends, but no line breaks
// (QString::trimmed() also takes line breaks).
QString trimmedSpaces(const QString& text);

} // namespace zarvo
