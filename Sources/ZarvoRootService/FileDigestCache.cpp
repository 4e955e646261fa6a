#include "ZarvoRootService/FileDigestCache.h"

#include <ctime>

namespace zarvo {

namespace {

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 wallClockNs()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

} // namespace

FileIdentity FileIdentity::of(const struct stat& status)
{
    return { status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) };
}

FileDigestCache::FileDigestCache(Clock now)
    : m_now(now ? std::move(now) : Clock(wallClockNs))
{
}

std::optional<QByteArray> FileDigestCache::find(const FileIdentity& file) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_digests.find(file);
    if (found == m_digests.end())
        return std::nullopt;
    return found->second;
}

void FileDigestCache::remember(const FileIdentity& file, QByteArray digest)
{
    const qint64 settledBefore = m_now() - settleNs;
    if (file.modifiedNs > settledBefore || file.changedNs > settledBefore)
        return;
    const std::lock_guard lock(m_mutex);
    // Programs of a few users; anything beyond that is a churn not worth keeping.
    if (m_digests.size() >= capacity)
        m_digests.clear();
    m_digests.insert_or_assign(file, std::move(digest));
}

} // namespace zarvo
