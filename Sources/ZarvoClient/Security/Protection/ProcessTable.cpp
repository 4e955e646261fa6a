#include "ZarvoClient/Security/Protection/ProcessTable.h"

#include "ZarvoFoundation/ProcessStat.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <array>

namespace zarvo::ProcessTable {
namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    // /proc files report size 0, so they are read to their end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readLink(const QString& path)
{
    std::array<char, 4096> buffer {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size() - 1);
    return length > 0 ? QFile::decodeName(QByteArray(buffer.data(), length)) : QString();
}

} // namespace

bool parseStat(const QByteArray& stat, std::int32_t& parentPID, qint64& startTime)
{
    const std::optional<ProcessStat> parsed = parseProcessStat(stat);
    if (!parsed)
        return false;
    parentPID = parsed->parent;
    startTime = static_cast<qint64>(parsed->startTime);
    return true;
}

QList<ProcessFact> snapshot()
{
    QList<ProcessFact> facts;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<std::int32_t> pids;
    for (const QString& entry : entries) {
        bool numeric = false;
        const std::int32_t pid = entry.toInt(&numeric);
        if (numeric && pid > 0)
            pids.append(pid);
    }
    std::ranges::sort(pids);
    for (const std::int32_t pid : pids) {
        const QString folder = QStringLiteral("/proc/") + QString::number(pid);
        ProcessFact fact;
        fact.pid = pid;
        if (!parseStat(readSmallFile(folder + QStringLiteral("/stat")), fact.parentPID, fact.startTime))
            continue;
        QByteArray arguments = readSmallFile(folder + QStringLiteral("/cmdline"));
        if (arguments.endsWith('\0'))
            arguments.chop(1);
        const QString argv0 = QString::fromUtf8(arguments.left(arguments.indexOf('\0')));
        arguments.replace('\0', ' ');
        fact.commandLine = QString::fromUtf8(arguments);
        fact.executable = readLink(folder + QStringLiteral("/exe"));
        if (fact.executable.isEmpty())
            fact.executable = argv0;
        // Kernel threads have neither a program nor arguments.
        if (fact.executable.isEmpty())
            continue;
        facts.append(fact);
    }
    return facts;
}

QString programName(const QString& executable)
{
    QString path = executable;
    if (path.endsWith(u'/'))
        path.chop(1);
    return path.section(u'/', -1);
}

} // namespace zarvo::ProcessTable
