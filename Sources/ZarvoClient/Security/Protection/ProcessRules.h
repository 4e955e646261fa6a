#pragma once

#include "ZarvoFoundation/ProcessTable.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// What one process did that the behaviour monitor reports.
struct ProcessHit
{
    QString tag; // "CHAIN", "CMDLINE" or "PATH"
    QString engine; // "chain", "cmdline" or "path"
    QString severity;
    QString desc;
};

// The behaviour monitor's three checks and their tables.
namespace ProcessRules {

// An office suite, mail reader, document viewer, browser or archive tool starting a shell, interpreter or
// downloader.
std::optional<ProcessHit> checkChain(const QString& parentName, const QString& programName);
// The first command-line pattern the process's arguments hold, as they stand or as a shell reads them (quotes
// and escapes taken away, case and the width of blanks ignored); the client's own programs are left alone.
std::optional<ProcessHit> checkCommandLine(const ProcessFact& fact, const QStringList& ownExecutables);
// Whether the program lies in a download or temporary folder (the signature is checked by the caller).
bool inSuspiciousFolder(const QString& executable, const QString& home);
ProcessHit pathHit();

} // namespace ProcessRules
} // namespace zarvo
