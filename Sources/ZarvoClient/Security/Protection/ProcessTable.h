#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace zarvo {

// One running process as /proc shows it.
struct ProcessFact
{
    std::int32_t pid = 0;
    std::int32_t parentPID = 0;
    QString executable; // the program's path; argv[0] when /proc/<pid>/exe cannot be read
    QString commandLine; // the arguments joined with spaces
    qint64 startTime = 0; // field 22 of /proc/<pid>/stat, which tells a reused pid apart

    bool operator==(const ProcessFact&) const = default;
};

namespace ProcessTable {

// Every process that could be read, in ascending pid order. Processes that end while being read are left out.
QList<ProcessFact> snapshot();

// The parent pid and start time from the text of /proc/<pid>/stat; false when it is malformed.
bool parseStat(const QByteArray& stat, std::int32_t& parentPID, qint64& startTime);

// The last path component, a trailing "/" ignored.
QString programName(const QString& executable);

} // namespace ProcessTable
} // namespace zarvo
