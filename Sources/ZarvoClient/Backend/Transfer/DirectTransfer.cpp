#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"

#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"

#include <QFile>
#include <QFileInfo>

#include <malloc.h>
#include <mutex>
#include <sys/stat.h>

namespace zarvo::DirectTransfer {

namespace {

bool exists(const QString& path)
{
    struct stat status
    {
    };
    // lstat: a dangling link still takes its name.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString uniqueName(const QString& path)
{
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    QString base = info.completeBaseName();
    QString extension = info.suffix();
    if (base.isEmpty()) {
        // ".profile" is all name and no extension.
        base = info.fileName();
        extension.clear();
    }
    const QString folder = info.path();
    for (qint64 n = 1;; ++n) {
        QString name = base + QStringLiteral(" (%1)").arg(n);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (!exists(candidate))
            return candidate;
    }
}

void keepChunkMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // ZeroMQ allocates each 256 KiB chunk on one thread and frees it on another; with glibc's default
        // thresholds every free gives the pages back and the next chunk faults them in again, which costs
        // most of the throughput. Freed memory up to these sizes stays in the heap instead.
        ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
}

void ProgressPace::operator()(qint64 done, qint64 total)
{
    if (!m_onProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now < m_next)
        return;
    m_next = now + std::chrono::milliseconds(50);
    m_onProgress(done, total);
}

void record(const QString& text)
{
    TimestampedLog::append(TimestampedLog::transferLogFile(), text);
}

} // namespace zarvo::DirectTransfer
