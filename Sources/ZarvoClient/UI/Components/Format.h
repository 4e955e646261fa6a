#pragma once

#include <QDateTime>
#include <QString>

// The short texts of byte counts, rates and how long ago something happened.
namespace zarvo::Format {

// "512 B", "1.5 KB" ... "2048.0 TB": steps of 1024, one decimal place with a full stop in any locale.
QString bytes(qint64 count);
// Bytes per second cut to a whole number, as bytes() with "/s".
QString rate(double bytesPerSecond);
// "just now", "3 min ago", "yesterday"... from the whole seconds between the date and the reference.
QString ago(const QDateTime& date, const QDateTime& reference);
// A "yyyy-MM-dd HH:mm:ss" local time stamp relative to now; other texts come back unchanged.
QString relative(const QString& stamp);
// An ISO-8601 internet date-time (with or without fractional seconds) relative to now; else relative().
QString relativeISO(const QString& text);
// The local date and time to the second ("14 Dec 09:31:05") of an ISO-8601 internet date-time or a local time
// stamp, for names that tell apart items made within a minute of each other; other texts come back unchanged.
QString moment(const QString& text);

} // namespace zarvo::Format
