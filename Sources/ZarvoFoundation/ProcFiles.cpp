#include "ZarvoFoundation/ProcFiles.h"

#include "ZarvoFoundation/Files.h"

#include <QString>

namespace zarvo::ProcFiles {

namespace {

QString pathOf(File file)
{
    switch (file) {
    case File::meminfo:
        return QStringLiteral("/proc/meminfo");
    case File::stat:
        return QStringLiteral("/proc/stat");
    case File::cpuinfo:
        return QStringLiteral("/proc/cpuinfo");
    case File::uptime:
        return QStringLiteral("/proc/uptime");
    case File::mounts:
        return QStringLiteral("/proc/self/mounts");
    case File::routes:
        return QStringLiteral("/proc/net/route");
    }
    return {};
}

} // namespace

QByteArray read(File file)
{
    return Files::readBytes(pathOf(file), maxBytes).value_or(QByteArray());
}

} // namespace zarvo::ProcFiles
