#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace zarvo {

// The append-only alert feed for outside collectors: one compact JSON object per line in "edr_alerts.jsonl",
// moved aside to "edr_alerts.jsonl.1" once it grows past 8 MiB. Callable from any thread; lines never mix.
class SIEMFeed final
{
public:
    static constexpr qint64 rotationBytes = 8 * 1024 * 1024;

    explicit SIEMFeed(QString path);

    // Members in the order "timestamp", "source", "event", "engine", "severity", "desc", "detail",
    // "blocking_active", then "pid" when given; "/" written as "\/". Failures are dropped silently.
    void write(const QString& engine, const QString& severity, const QString& description, std::optional<qint64> pid,
        const QString& detail);

    const QString& path() const { return m_path; }

private:
    void rotateIfNeeded();

    const QString m_path;
    std::mutex m_lock;
};

} // namespace zarvo
