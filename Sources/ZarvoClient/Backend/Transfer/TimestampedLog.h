#pragma once

#include <QString>

// The transfer subsystem's own log files in "cnf": one line each, "2025-03-01T09:15:02Z text". Lines are only
// ever appended; a file that reached 8 MiB becomes the one ".1" file before the next line. Callable from any
// thread; each line is written whole. A line that cannot be written is dropped.
namespace zarvo::TimestampedLog {

inline constexpr qint64 rotationBytes = 8 * 1024 * 1024;

void append(const QString& path, const QString& text);

QString relayLogFile();
QString transferLogFile();

} // namespace zarvo::TimestampedLog
