/*
 * Keeps verdicts in a map keyed by program path and identity, for find to look up and remember to
 * fill. The mutex covers the map alone, and find returns a copy, so a caller holds nothing that a
 * later clear could invalidate.
 */
#include "ZarvoRootService/AdmissionVerdicts.h"

namespace zarvo {

AdmissionVerdicts::AdmissionVerdicts(Clock now)
    : m_now(now ? std::move(now) : Clock(&FileDigestCache::wallClockNs))
{
}

std::optional<std::pair<FileIdentity, QString>> AdmissionVerdicts::find(
    const QString& executablePath, const FileIdentity& executable) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_verdicts.find({ executablePath, executable });
    if (found == m_verdicts.end())
        return std::nullopt;
    return found->second;
}

void AdmissionVerdicts::remember(const AdmittedFiles& files, const QString& identifier)
{
    const qint64 now = m_now();
    if (!FileDigestCache::isSettled(files.executable, now) || !FileDigestCache::isSettled(files.signature, now))
        return;
    const std::lock_guard lock(m_mutex);
    // The programs of a few users; anything beyond that is a churn not worth keeping.
    if (m_verdicts.size() >= capacity)
        m_verdicts.clear();
    // A new signature file beside an unchanged program has the same key, so its verdict replaces
    // the old one.
    m_verdicts.insert_or_assign({ files.executablePath, files.executable }, std::pair { files.signature, identifier });
}

} // namespace zarvo
