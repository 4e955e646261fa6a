/*
 * Reduces the machine's name to its first label, with "Linux" standing in when there is none.
 */
#include "ZarvoClient/Backend/Management/HostName.h"

#include <unistd.h>

namespace zarvo::HostName {

QString posix()
{
    // Zeroed and passed one byte short, so even a truncated name ends in a zero byte.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return shortName({});
    return shortName(QString::fromLocal8Bit(buffer));
}

QString shortName(const QString& hostName)
{
    const QString name = hostName.trimmed().section(u'.', 0, 0);
    return name.isEmpty() || name == QLatin1String("(none)") ? QStringLiteral("Linux") : name;
}

} // namespace zarvo::HostName
