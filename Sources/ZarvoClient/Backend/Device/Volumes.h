#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zarvo {

struct MountEntry
{
    QString source;
    QString mountPoint;
    QString type;
};

// The mounted volumes a user would call drives.
namespace Volumes {

// The lines of /proc/self/mounts, with the kernel's octal escapes (\040 for a space...) decoded.
QList<MountEntry> parseMounts(const QByteArray& mounts);

// Mount points of block devices and network shares, in the kernel's order and each once; the system's
// own trees (/proc, /sys, /dev, /run) and mounted files are left out.
QStringList volumePaths(const QList<MountEntry>& mounts);

// Whether the block device behind the source is removable (the kernel's flag, or a disk on USB), looked up
// below the sysfs root.
bool isRemovable(const QString& source, const QString& sysRoot = QStringLiteral("/sys"));

// Size and space available to the user of the file system holding the path, in bytes; 0 each when unknown.
struct Capacity
{
    qint64 total = 0;
    qint64 free = 0;
};
Capacity capacity(const QString& path);

} // namespace Volumes
} // namespace zarvo
