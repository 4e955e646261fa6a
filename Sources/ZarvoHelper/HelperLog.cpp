#include "HelperLog.h"

#include <cstdio>
#include <syslog.h>

namespace zarvo::HelperLog {

void write(const QString& line)
{
    static const bool opened = [] {
        openlog("zarvo-helper", LOG_PID, LOG_DAEMON);
        return true;
    }();
    (void)opened;
    // One line per event: a line break that a path or detail brings along cannot start a forged one.
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    const QByteArray text = oneLine.toUtf8();
    syslog(LOG_NOTICE, "%s", text.constData());
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace zarvo::HelperLog
