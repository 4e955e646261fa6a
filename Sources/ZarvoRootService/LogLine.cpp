#include "ZarvoRootService/LogLine.h"

namespace zarvo {

QString singleLogLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

} // namespace zarvo
