#pragma once

#include "ZarvoRootService/FileDigestCache.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace zarvo {

// The files a client was admitted on: the program the process ran, by the path it was started from and its
// identity, and the signature file beside that path.
struct AdmittedFiles
{
    QString executablePath;
    FileIdentity executable;
    FileIdentity signature;
};

// Verdicts of admission by the identities of the program and its signature file, so that a program
// connecting again is admitted without reading either. Only files no user can change under the same identity
// (FileDigestCache::isUnforgeable), settled, are kept; any change of either file is a new identity, judged
// afresh. Only admissions are kept: a refused program is judged every time. Safe on any thread.
class AdmissionVerdicts final
{
public:
    using Clock = FileDigestCache::Clock;

    static constexpr std::size_t capacity = 64;

    explicit AdmissionVerdicts(Clock now = {});

    // The signature file's identity and the identifier the program at this path, with this identity, was
    // admitted under; the caller compares the signature file's identity before it trusts the identifier.
    std::optional<std::pair<FileIdentity, QString>> find(
        const QString& executablePath, const FileIdentity& executable) const;
    // `files` must have been read unforgeable; they are kept once settled.
    void remember(const AdmittedFiles& files, const QString& identifier);

private:
    Clock m_now;
    mutable std::mutex m_mutex;
    std::map<std::tuple<QString, FileIdentity>, std::pair<FileIdentity, QString>> m_verdicts;
};

} // namespace zarvo
