/*
 * Cuts a log's text down to the lines of its latest session and keeps the list that grows from
 * them from growing without end.
 */
#include "ZarvoClient/Backend/Connection/TunnelLogBuffer.h"

#include "ZarvoClient/Backend/Connection/TextLines.h"

#include <QStringDecoder>

namespace zarvo {

QStringList TunnelLogBuffer::sessionLines(const QByteArray& text)
{
    // Stateless makes a character cut off at the end of the text an error, so such text gives no
    // lines.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return {};
    QStringList lines = TextLines::splitAtAnyLineBreak(decoded);
    // The line feed that ends the last line starts no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(QStringLiteral("Connection terminated")))
            return lines.mid(i + 1);
    }
    return lines;
}

void TunnelLogBuffer::append(const QString& line)
{
    // Checked before the append: 4000 lines become 2000, then 2001. A longer initial list shrinks
    // over several calls.
    if (m_lines.size() >= trimThreshold)
        m_lines.remove(0, trimCount);
    m_lines.append(line);
}

} // namespace zarvo
