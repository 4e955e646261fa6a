#pragma once

#include <QString>

namespace zarvo {

// The machine's power as the report gives it. A machine without a battery answers the defaults.
struct BatteryInfo
{
    int percentage = 100;
    bool pluggedIn = true;
    QString timeLeft; // "2h 5m" while running on battery with a known time, else empty

    bool operator==(const BatteryInfo&) const = default;
};

namespace PowerSupply {

// Reads the kernel's power-supply folder (/sys/class/power_supply): the first system battery, and whether
// any mains or USB supply is online.
BatteryInfo read(const QString& folder = QStringLiteral("/sys/class/power_supply"));

// "Hh Mm" without leading zeros; empty below one minute.
QString timeLeftText(qint64 minutes);

} // namespace PowerSupply
} // namespace zarvo
