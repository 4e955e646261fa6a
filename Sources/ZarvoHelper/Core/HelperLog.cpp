#include "ZarvoHelper/Core/HelperLog.h"

#include "ZarvoFoundation/Shell.h"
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

void runTool(const QString& program, const QStringList& arguments)
{
    const Shell::ToolStatus outcome = Shell::runForStatus(program, arguments, std::chrono::seconds(60));
    if (outcome.status == 127)
        write(QStringLiteral("helper: could not run ") + program + QStringLiteral(": ") + outcome.err);
}

} // namespace zarvo::HelperLog
