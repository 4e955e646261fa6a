#pragma once

#include "ZarvoFoundation/ProcessTable.h"

#include <QString>

#include <functional>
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
// What the kernel's word on a process's program makes of it: the file /proc/<pid>/exe leads to, seen from this
// client's own mount and user namespaces. Never a path or a name, which a process can stage.
enum class KnownProgram {
    other, // unknown too: a program that could not be read
    own, // the product's or the endpoint agent's, left alone
    keyringDaemon, // the installed keyring daemon, which reads the keyring files
};

// Only the program's file counts, and only for a process that shares this client's mount and user namespaces:
// in namespaces of its own a process can put any file at any path.
KnownProgram knownProgram(const ProcessFact& fact, const std::function<bool(const Files::Node&)>& isOwnProgram,
    const std::optional<Files::Node>& keyringDaemon);

// The first command-line pattern the process's arguments hold, read as the programs read them (each argument a
// word, a shell's -c script as the shell reads it; case ignored); arguments too long to read whole are
// reported when nothing else is.
std::optional<ProcessHit> checkCommandLine(const ProcessFact& fact, KnownProgram program);
// Whether the program lies in a download or temporary folder (the signature is checked by the caller). A program
// that could not be read is taken at the path its argv[0] gives, the only word on it there is.
bool inSuspiciousFolder(const ProcessFact& fact, const QString& home);
ProcessHit pathHit();

} // namespace ProcessRules
} // namespace zarvo
