#pragma once

#include <QString>

namespace zarvo::HelperLog {

// One line to the system log, written verbatim (never used as a format), and to standard error, which
// the service manager's journal keeps.
void write(const QString& line);

} // namespace zarvo::HelperLog
