#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarvo {

// The lines of the current tunnel-log session as the log watcher follows it: what the log held when it started
// (after the last "Connection terminated"), then each line the tunnel service pushes.
class TunnelLogBuffer final
{
public:
    static constexpr qsizetype trimThreshold = 4000;
    static constexpr qsizetype trimCount = 2000;

    // The session lines of the file's text; nothing for text that is not valid UTF-8.
    static QStringList sessionLines(const QByteArray& text);

    explicit TunnelLogBuffer(QStringList initial = {})
        : m_lines(std::move(initial))
    {
    }

    // Appends one line; a buffer already holding trimThreshold lines or more loses its oldest trimCount.
    void append(const QString& line);

    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

} // namespace zarvo
