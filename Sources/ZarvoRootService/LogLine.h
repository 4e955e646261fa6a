#pragma once

#include <QByteArrayView>
#include <QString>

namespace zarvo {

// Text for one line of a service's log: a line break that a path or detail brings along is written as
// "\n" or "\r", so it cannot start a forged line.
QString singleLogLine(QString text);

// What of a log's tail, read with one byte more than `maxBytes`, are whole lines: a longer read may begin inside a
// line, and then only what follows its first line break is kept; a shorter one is the whole log.
QByteArrayView wholeLinesOfTail(QByteArrayView read, qsizetype maxBytes);

} // namespace zarvo
