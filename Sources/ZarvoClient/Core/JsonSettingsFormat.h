#pragma once

#include <QSettings>

namespace zarvo {

// A QSettings format that keeps each value's type across restarts (INI turns booleans into strings),
// stored as one JSON object. Dates are kept as {"date": ISO 8601 with milliseconds}.
QSettings::Format jsonSettingsFormat();

} // namespace zarvo
