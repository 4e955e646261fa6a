#include "ZarvoClient/Backend/Device/Volumes.h"

#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/statvfs.h>

namespace zarvo::Volumes {

namespace {

const QStringList systemTrees { QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
    QStringLiteral("/run") };
const QStringList networkTypes { QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
    QStringLiteral("smb3"), QStringLiteral("fuse.sshfs") };

QString decodeOctal(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

bool insideSystemTree(const QString& path)
{
    return std::ranges::any_of(
        systemTrees, [&path](const QString& tree) { return path == tree || path.startsWith(tree + u'/'); });
}

} // namespace

QList<MountEntry> parseMounts(const QByteArray& mounts)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : mounts.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        entries.append({ decodeOctal(fields[0]), decodeOctal(fields[1]), QString::fromUtf8(fields[2]) });
    }
    return entries;
}

QStringList volumePaths(const QList<MountEntry>& mounts)
{
    QStringList paths;
    QSet<QString> seen;
    for (const MountEntry& mount : mounts) {
        const bool storage = mount.source.startsWith(u'/') || networkTypes.contains(mount.type);
        if (!storage || insideSystemTree(mount.mountPoint) || !QFileInfo(mount.mountPoint).isDir())
            continue;
        if (seen.contains(mount.mountPoint))
            continue;
        seen.insert(mount.mountPoint);
        paths.append(mount.mountPoint);
    }
    return paths;
}

bool isRemovable(const QString& source, const QString& sysRoot)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return false;
    const QString name = QFileInfo(QFileInfo(source).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    // A partition's folder sits inside its disk's folder.
    QString disk = QFileInfo(sysRoot + QStringLiteral("/class/block/") + name).canonicalFilePath();
    if (disk.isEmpty())
        return false;
    if (QFileInfo::exists(disk + QStringLiteral("/partition")))
        disk = QFileInfo(disk).path();
    const QByteArray flag = Files::readBytes(disk + QStringLiteral("/removable"), 16).value_or(QByteArray()).trimmed();
    const QString device = QFileInfo(disk + QStringLiteral("/device")).canonicalFilePath();
    return flag == "1" || device.contains(QLatin1String("/usb"));
}

Capacity capacity(const QString& path)
{
    struct statvfs stats
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &stats) != 0)
        return {};
    return { qint64(stats.f_blocks) * qint64(stats.f_frsize), qint64(stats.f_bavail) * qint64(stats.f_frsize) };
}

} // namespace zarvo::Volumes
