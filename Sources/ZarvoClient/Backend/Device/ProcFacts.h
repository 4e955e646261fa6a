#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarvo {

struct CPUUsage
{
    double total = 0; // percent of the whole machine, one decimal, at most 100
    QString detail; // always empty
};

struct MemoryInfo
{
    quint64 used = 0;
    quint64 available = 0;
};

// Readings of the kernel's text files, and of ps, as plain functions of their text.
namespace ProcFacts {

// The %cpu column of `ps -A -o %cpu` summed and spread over the processors: header and lines that are
// not numbers skipped, capped at 100, rounded half away from zero to one decimal.
double cpuUsageFromPs(const QString& psOutput, int processors);

// MemTotal and MemAvailable of /proc/meminfo in bytes; none when either is missing or too large for bytes.
struct MemoryTotals
{
    quint64 total = 0;
    quint64 available = 0;
};
std::optional<MemoryTotals> memoryFromMeminfo(const QByteArray& meminfo);

// Distinct (physical id, core id) pairs of /proc/cpuinfo; 0 when it names no cores.
int physicalCoresFromCpuinfo(const QByteArray& cpuinfo);
// The first "model name"; empty when there is none.
QString modelNameFromCpuinfo(const QByteArray& cpuinfo);

// PRETTY_NAME of an os-release file, its shell quoting removed; empty when absent.
QString prettyNameFromOsRelease(const QByteArray& osRelease);

} // namespace ProcFacts
} // namespace zarvo
