#pragma once

#include <QDateTime>
#include <QString>

namespace zarvo {

// One channel of the system log: syslog with the product's ident and the category in each message.
class SystemLogger final
{
public:
    explicit SystemLogger(const char* category);

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void error(const QString& message) const;

private:
    void write(int priority, const QString& message) const;

    const char* m_category;
};

namespace Log {

// The error log ("cnf/error.log") and the client log ("cnf/log_python.log"). Both also go to the
// system log's "app" channel at once; the file line is written on a background queue.
void error(const QString& message);
void client(const QString& message);

const SystemLogger& app();
const SystemLogger& security();
const SystemLogger& rdp();

// "yyyy-MM-dd HH:mm:ss - message", the date in local time with ASCII digits whatever the locale.
QString fileLine(const QDateTime& when, const QString& message);

// Blocks until every line handed over so far is written and the writer's thread has ended (for shutdown and tests).
void waitForPendingWrites();

} // namespace Log
} // namespace zarvo
