/*
 * Escapes line breaks in log text and trims a tail's partial first line.
 */
#include "ZarvoRootService/LogLine.h"

namespace zarvo {

QString singleLogLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

QByteArrayView wholeLinesOfTail(QByteArrayView read, qsizetype maxBytes)
{
    if (read.size() <= maxBytes)
        return read;
    const qsizetype lineBreak = read.indexOf('\n');
    // Without a line break, nothing in the read is known to be whole.
    return lineBreak < 0 ? QByteArrayView() : read.sliced(lineBreak + 1);
}

} // namespace zarvo
