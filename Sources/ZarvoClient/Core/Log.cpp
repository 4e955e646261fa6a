#include "ZarvoClient/Core/Log.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Uninstall.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <syslog.h>

namespace zarvo {

namespace {

SerialQueue& writerQueue()
{
    // A line's time stamp needs Qt's locale and calendar, made on first use and torn down at exit in the reverse
    // order of making. Made here, before the queue, they outlive the queue's destructor, which waits for the
    // last line; made first by the writer thread, they went while it still wrote.
    static const bool stampReady = !Log::fileLine(QDateTime::currentDateTime(), QString()).isEmpty();
    static SerialQueue queue("zarvo-log");
    (void)stampReady;
    return queue;
}

void openSystemLog()
{
    static const bool opened = [] {
        openlog("com.tessarivane.vpn.client", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
}

void writeFileLine(const QString& message, const QString& path)
{
    if (UserDataWrites::held())
        return;
    // Asked again when the line's turn comes: the hold may have begun while it waited.
    writerQueue().async([message, path] {
        if (!UserDataWrites::held())
            Files::appendLine(Log::fileLine(QDateTime::currentDateTime(), message), path);
    });
}

} // namespace

SystemLogger::SystemLogger(const char* category)
    : m_category(category)
{
}

void SystemLogger::debug(const QString& message) const
{
    write(LOG_DEBUG, message);
}
void SystemLogger::info(const QString& message) const
{
    write(LOG_INFO, message);
}
void SystemLogger::error(const QString& message) const
{
    write(LOG_ERR, message);
}

void SystemLogger::write(int priority, const QString& message) const
{
    openSystemLog();
    syslog(priority, "[%s] %s", m_category, message.toUtf8().constData());
}

namespace Log {

void error(const QString& message)
{
    app().error(message);
    writeFileLine(message, AppPaths::errorLogFile());
}

void client(const QString& message)
{
    app().debug(message);
    writeFileLine(message, AppPaths::clientLogFile());
}

const SystemLogger& app()
{
    static const SystemLogger logger("app");
    return logger;
}

const SystemLogger& security()
{
    static const SystemLogger logger("security");
    return logger;
}

const SystemLogger& rdp()
{
    static const SystemLogger logger("rdp");
    return logger;
}

QString fileLine(const QDateTime& when, const QString& message)
{
    // Qt's date format is locale-independent for numeric fields, so the digits are always ASCII.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" - ") + message;
}

void waitForPendingWrites()
{
    // The writer's end too: its thread-local state is gone before the caller goes on (a leak check, the exit).
    writerQueue().waitUntilIdle();
}

} // namespace Log
} // namespace zarvo
