#include "ZarvoClient/Backend/Management/HostName.h"

#include <unistd.h>

namespace zarvo::HostName {

QString posix()
{
    char buffer[256] = {};
    QString name;
    if (gethostname(buffer, sizeof buffer - 1) == 0)
        name = QString::fromLocal8Bit(buffer).trimmed().section(u'.', 0, 0);
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

} // namespace zarvo::HostName
