#include "ZarvoClient/Backend/Device/PowerSupply.h"

#include "ZarvoFoundation/Files.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <utility>

namespace zarvo::PowerSupply {

namespace {

constexpr qint64 maxAttributeBytes = 4096;

QString attribute(const QString& supply, const char* name)
{
    return QString::fromUtf8(
        Files::readBytes(supply + u'/' + QLatin1String(name), maxAttributeBytes).value_or(QByteArray()))
        .trimmed();
}

std::optional<qint64> number(const QString& supply, const char* name)
{
    bool ok = false;
    const qint64 value = attribute(supply, name).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Current charge over the full charge, by the capacity attribute or by energy or charge counters.
int percentage(const QString& battery)
{
    if (const auto capacity = number(battery, "capacity"))
        return int(std::clamp<qint64>(*capacity, 0, 100));
    for (const auto& [now, full] : { std::pair { "energy_now", "energy_full" }, { "charge_now", "charge_full" } }) {
        const auto current = number(battery, now);
        const auto maximum = number(battery, full);
        if (current && maximum)
            return *maximum > 0 ? int(double(*current) / double(*maximum) * 100.0) : 0;
    }
    return 0;
}

// Minutes until empty at the present draw; -1 when the kernel gives no way to tell.
qint64 minutesToEmpty(const QString& battery)
{
    if (const auto seconds = number(battery, "time_to_empty_now"))
        return *seconds / 60;
    for (const auto& [stored, rate] : { std::pair { "energy_now", "power_now" }, { "charge_now", "current_now" } }) {
        const auto left = number(battery, stored);
        const auto draw = number(battery, rate);
        if (left && draw && *draw > 0)
            return qint64(double(*left) / double(*draw) * 60.0);
    }
    return -1;
}

} // namespace

QString timeLeftText(qint64 minutes)
{
    if (minutes < 1)
        return {};
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

BatteryInfo read(const QString& folder)
{
    const QDir dir(folder);
    std::optional<QString> battery;
    std::optional<bool> externalPower;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString supply = dir.filePath(name);
        const QString type = attribute(supply, "type");
        // A mouse's or a headset's battery says "Device"; only the system's own counts.
        if (type == QLatin1String("Battery") && attribute(supply, "scope") != QLatin1String("Device")) {
            if (!battery)
                battery = supply;
        } else if (type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB"))) {
            externalPower = externalPower.value_or(false) || number(supply, "online").value_or(0) == 1;
        }
    }
    if (!battery)
        return {};
    BatteryInfo info;
    info.percentage = percentage(*battery);
    info.pluggedIn = externalPower.value_or(attribute(*battery, "status") != QLatin1String("Discharging"));
    if (!info.pluggedIn)
        info.timeLeft = timeLeftText(minutesToEmpty(*battery));
    return info;
}

} // namespace zarvo::PowerSupply
