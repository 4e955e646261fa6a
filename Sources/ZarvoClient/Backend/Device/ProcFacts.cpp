#include "ZarvoClient/Backend/Device/ProcFacts.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvo::ProcFacts {

namespace {

// "key<spaces>: value" lines of /proc/cpuinfo and /proc/meminfo.
std::optional<std::pair<QByteArray, QByteArray>> keyAndValue(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return std::pair { line.left(colon).trimmed(), line.mid(colon + 1).trimmed() };
}

std::optional<quint64> kibibytes(const QByteArray& value)
{
    bool ok = false;
    const quint64 amount = value.split(' ').value(0).toULongLong(&ok);
    // An amount whose bytes do not fit is no machine's: refused rather than wrapped to a small one.
    if (!ok || amount > std::numeric_limits<quint64>::max() / 1024)
        return std::nullopt;
    return amount * 1024;
}

} // namespace

double cpuUsageFromPs(const QString& psOutput, int processors)
{
    QStringList lines = psOutput.split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    double sum = 0;
    for (const QString& line : lines) {
        bool ok = false;
        const double value = line.trimmed().toDouble(&ok);
        // A share is a finite figure of at least 0; "nan", "inf" or "-5" is no process's.
        if (ok && std::isfinite(value) && value >= 0)
            sum += value;
    }
    const double share = std::min(sum / double(std::max(processors, 1)), 100.0);
    return std::round(share * 10.0) / 10.0;
}

std::optional<MemoryTotals> memoryFromMeminfo(const QByteArray& meminfo)
{
    std::optional<quint64> total;
    std::optional<quint64> available;
    for (const QByteArray& line : meminfo.split('\n')) {
        const auto entry = keyAndValue(line);
        if (!entry)
            continue;
        if (entry->first == "MemTotal")
            total = kibibytes(entry->second);
        else if (entry->first == "MemAvailable")
            available = kibibytes(entry->second);
    }
    if (!total || !available)
        return std::nullopt;
    return MemoryTotals { *total, *available };
}

int physicalCoresFromCpuinfo(const QByteArray& cpuinfo)
{
    QSet<QByteArray> cores;
    QByteArray package = "0";
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const auto entry = keyAndValue(line);
        if (!entry)
            continue;
        if (entry->first == "physical id")
            package = entry->second;
        else if (entry->first == "core id")
            cores.insert(package + '/' + entry->second);
    }
    return int(cores.size());
}

QString modelNameFromCpuinfo(const QByteArray& cpuinfo)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const auto entry = keyAndValue(line);
        if (entry && entry->first == "model name")
            return QString::fromUtf8(entry->second);
    }
    return {};
}

QString prettyNameFromOsRelease(const QByteArray& osRelease)
{
    for (const QByteArray& raw : osRelease.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_NAME=")))
            continue;
        QString value = line.mid(12);
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell escapes inside double quotes.
        QString text;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            text += value[i];
        }
        return text;
    }
    return {};
}

} // namespace zarvo::ProcFacts
