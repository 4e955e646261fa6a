#include "ZarvoHelper/HelperLog.h"

#include "ZarvoRootService/LogLine.h"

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
    const QByteArray text = singleLogLine(line).toUtf8();
    syslog(LOG_NOTICE, "%s", text.constData());
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace zarvo::HelperLog
