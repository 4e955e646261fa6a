#include "ZarvoClient/Backend/Assistant/MachineFacts.h"

#include "ZarvoClient/Backend/Device/ProcFacts.h"
#include "ZarvoClient/Backend/Device/Volumes.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcFiles.h"
#include "ZarvoFoundation/Shell.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

namespace zarvo::MachineFacts {

namespace {

using namespace std::chrono_literals;

constexpr qint64 smallFileLimit = 1024 * 1024;
constexpr double gibibyte = 1073741824.0;
constexpr int volumeLimit = 10;
constexpr int updateLimit = 15;

QByteArray readSmallFile(const QString& path)
{
    return Files::readBytes(path, smallFileLimit).value_or(QByteArray());
}

QString toolOutput(const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    return Shell::run(path, arguments, timeout).value_or(QString());
}

} // namespace

QString operatingSystem()
{
    return ProcFacts::prettyNameFromOsRelease(readSmallFile(QStringLiteral("/etc/os-release")));
}

QString model()
{
    const QString product
        = QString::fromUtf8(readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name"))).trimmed();
    return product.isEmpty() ? QStringLiteral("PC") : product;
}

QString architecture()
{
    return QSysInfo::currentCpuArchitecture();
}

qint64 uptimeSeconds()
{
    const QByteArray uptime = ProcFiles::read(ProcFiles::File::uptime);
    return qint64(uptime.split(' ').value(0).toDouble());
}

quint64 physicalMemoryBytes()
{
    const auto memory = ProcFacts::memoryFromMeminfo(ProcFiles::read(ProcFiles::File::meminfo));
    return memory ? memory->total : 0;
}

int logicalCores()
{
    return QThread::idealThreadCount();
}

QJsonArray volumes()
{
    const QStringList drives = Volumes::volumePaths(Volumes::parseMounts(ProcFiles::read(ProcFiles::File::mounts)));
    QJsonArray reported;
    for (const QString& path : drives.mid(0, volumeLimit)) {
        const QStorageInfo storage(path);
        if (!storage.isValid() || !storage.isReady())
            continue;
        const qint64 total = storage.bytesTotal();
        const qint64 available = storage.bytesAvailable();
        if (total < 0 || available < 0)
            continue;
        const QString name = storage.name().isEmpty()
            ? (QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName())
            : storage.name();
        reported.append(QJsonObject {
            { QStringLiteral("name"), name },
            { QStringLiteral("total_gb"), double(total) / gibibyte },
            { QStringLiteral("available_gb"), double(available) / gibibyte },
            { QStringLiteral("used_percent"),
                total < 1 ? QJsonValue(0) : QJsonValue(double(total - available) / double(total) * 100.0) },
        });
    }
    return reported;
}

QStringList upgradableLines(const QString& aptOutput)
{
    QStringList lines;
    for (const QString& line : aptOutput.split(u'\n')) {
        if (line.contains(QStringLiteral("[upgradable from:")))
            lines.append(line.trimmed());
    }
    return lines;
}

PendingUpdates pendingUpdates()
{
    const QString output
        = toolOutput(QStringLiteral("/usr/bin/apt"), { QStringLiteral("list"), QStringLiteral("--upgradable") }, 45s);
    return { !output.isEmpty(), upgradableLines(output).mid(0, updateLimit) };
}

bool firewallActive()
{
    for (const char* unit : { "ufw", "firewalld", "nftables" }) {
        const QString state = toolOutput(
            QStringLiteral("/usr/bin/systemctl"), { QStringLiteral("is-active"), QString::fromLatin1(unit) }, 10s);
        if (state.trimmed() == u"active")
            return true;
    }
    return false;
}

bool rootEncrypted()
{
    const QString device = QString::fromLocal8Bit(QStorageInfo::root().device());
    if (!device.startsWith(QStringLiteral("/dev/")))
        return false;
    // The device and everything it is built on, one type a line.
    const QString types = toolOutput(QStringLiteral("/usr/bin/lsblk"),
        { QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("-o"),
            QStringLiteral("TYPE"), device },
        10s);
    return types.split(u'\n').contains(QStringLiteral("crypt"));
}

bool secureBootEnabled()
{
    return toolOutput(QStringLiteral("/usr/bin/mokutil"), { QStringLiteral("--sb-state") }, 10s)
        .contains(QStringLiteral("SecureBoot enabled"));
}

bool wazuhInstalled()
{
    return QFileInfo(QStringLiteral("/var/ossec")).isDir();
}

} // namespace zarvo::MachineFacts
