#pragma once

#include <QDateTime>

#include <functional>

// The wall clock, replaceable in tests so time rules are checked without sleeping.
namespace zarvo::Clock {

QDateTime now();
qint64 nowMs();
// An empty function restores the system clock.
void setForTesting(std::function<QDateTime()> clock);

} // namespace zarvo::Clock
