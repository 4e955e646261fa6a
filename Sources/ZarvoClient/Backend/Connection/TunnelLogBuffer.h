#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarvo {

// The lines of the current tunnel-log session as the log watcher follows the file: what was there when it
// started (after the last "Connection terminated"), then each complete new line. Text after the last line
// feed waits for its line feed; each line is decoded on its own, so a character split across two reads
// stays whole.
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

    // Takes read bytes and answers the lines they completed, oldest first; none is appended yet.
    QStringList completeLines(const QByteArray& bytes);
    // Appends one line; a buffer already holding trimThreshold lines or more loses its oldest trimCount.
    void append(const QString& line);

    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
    QByteArray m_carry;
};

} // namespace zarvo
