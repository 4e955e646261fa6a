#include "ZarvoClient/Backend/Connection/TunnelLogBuffer.h"

#include "ZarvoClient/Backend/Connection/TextLines.h"

#include <QStringDecoder>

namespace zarvo {

QStringList TunnelLogBuffer::sessionLines(const QByteArray& text)
{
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

QStringList TunnelLogBuffer::completeLines(const QByteArray& bytes)
{
    m_carry.append(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype feed = m_carry.indexOf('\n'); feed >= 0; feed = m_carry.indexOf('\n', start)) {
        lines.append(QString::fromUtf8(m_carry.mid(start, feed - start)));
        start = feed + 1;
    }
    m_carry.remove(0, start);
    return lines;
}

void TunnelLogBuffer::append(const QString& line)
{
    if (m_lines.size() >= trimThreshold)
        m_lines.remove(0, trimCount);
    m_lines.append(line);
}

} // namespace zarvo
