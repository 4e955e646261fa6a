#pragma once

#include <QDateTime>

#include <functional>

// The wall clock, replaceable in tests so time rules are checked without sleeping.
namespace zarvo::Clock {

QDateTime now();
qint64 nowMs();
// The time now in UTC, as ISO 8601 to the second ("2026-12-15T00:43:13Z").
QString nowUTCText();
// An empty function restores the system clock.
void setForTesting(std::function<QDateTime()> clock);

} // namespace zarvo::Clock
