#pragma once

#include <QString>

namespace zarvo {

// Text for one line of a service's log: a line break that a path or detail brings along is written as
// "\n" or "\r", so it cannot start a forged line.
QString singleLogLine(QString text);

} // namespace zarvo
