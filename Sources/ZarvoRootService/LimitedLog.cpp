#include "ZarvoRootService/LimitedLog.h"

#include "ZarvoRootService/LogLine.h"

#include <algorithm>

namespace zarvo {

LimitedLog::LimitedLog(
    QString serviceName, Sink sink, Now now, RepeatedLineLimit::Clock::duration period, int keysPerUser, int keys)
    : m_serviceName(std::move(serviceName))
    , m_sink(std::move(sink))
    , m_now(std::move(now))
    , m_limit(period, keysPerUser, keys)
{
    m_windowEnds.setSingleShot(true);
    connect(&m_windowEnds, &QTimer::timeout, this, &LimitedLog::endWindows);
}

QString LimitedLog::bounded(const QString& text)
{
    QString line = singleLogLine(text);
    if (line.size() <= maxLineLength)
        return line;
    qsizetype kept = maxLineLength;
    // A character of two halves is kept whole or not at all.
    if (line.at(kept - 1).isHighSurrogate())
        --kept;
    line.truncate(kept);
    return line + QStringLiteral("…");
}

void LimitedLog::write(const QString& user, const QString& kind, const QString& line)
{
    if (!m_sink)
        return;
    QList<RepeatedLineLimit::Line> lines;
    {
        const std::lock_guard guard(m_lock);
        lines = m_limit.admit(user, kind, m_now());
    }
    // A line held back leaves the windows as they were, and the timer with them.
    if (lines.isEmpty())
        return;
    writeLines(lines, line);
    // Lines come from the workers too; the timer is armed on its own thread.
    QMetaObject::invokeMethod(this, &LimitedLog::armTimer, Qt::AutoConnection);
}

void LimitedLog::endWindows()
{
    QList<RepeatedLineLimit::Line> lines;
    {
        const std::lock_guard guard(m_lock);
        lines = m_limit.endWindows(m_now());
    }
    writeLines(lines, {});
    armTimer();
}

void LimitedLog::writeLines(const QList<RepeatedLineLimit::Line>& lines, const QString& line)
{
    for (const RepeatedLineLimit::Line& written : lines) {
        QString text = written.key;
        if (text.isEmpty())
            text = m_serviceName
                + (written.group.isEmpty() ? QStringLiteral(": lines of other users")
                                           : QStringLiteral(": other lines for uid ") + written.group);
        // The first line of a window is the one that came; a window's end tells its kind.
        else if (written.heldBack == 0 && !line.isNull())
            text = line;
        m_sink(bounded(text) + RepeatedLineLimit::heldBackSuffix(written.heldBack));
    }
}

void LimitedLog::armTimer()
{
    std::optional<RepeatedLineLimit::Clock::time_point> next;
    {
        const std::lock_guard guard(m_lock);
        next = m_limit.nextWindowEnd();
    }
    if (!next) {
        m_windowEnds.stop();
        return;
    }
    m_windowEnds.start(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(*next - m_now()), std::chrono::milliseconds(0)));
}

} // namespace zarvo
