#include "ZarvoFoundation/ProcessStat.h"

#include <QList>

namespace zarvo {

std::optional<ProcessStat> parseProcessStat(const QByteArray& stat)
{
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // The fields after the name start at the third (the state).
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype parentIndex = 4 - 3;
    constexpr qsizetype startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex)
        return std::nullopt;
    bool parentValid = false;
    bool startValid = false;
    const ProcessStat parsed { fields[parentIndex].toInt(&parentValid),
        fields[startTimeIndex].toULongLong(&startValid) };
    if (!parentValid || !startValid)
        return std::nullopt;
    return parsed;
}

} // namespace zarvo
