#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>

namespace zarvo::ToolRunner {

// What one run of a tool gave. Reserved statuses: 127 with the error "missing_binary" when the path is
// no executable file, 127 with the launch error when it cannot be started, 124 with "timeout" when it
// outlived its time limit (it is then sent SIGTERM and, after a grace period, SIGKILL).
struct Outcome
{
    int status = 0;
    QString out;
    QString err;

    bool succeeded() const { return status == 0; }
};

struct Options
{
    QByteArray input; // written to the tool's standard input, which is then closed
    QMap<QString, QString> environment; // added to (or replacing) the helper's own
    std::chrono::milliseconds grace = std::chrono::seconds(5);
};

// Starts the program with its argument list (no shell), drains both output pipes while it runs and waits
// for it within the time limit.
Outcome capture(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit,
    const Options& options = {});

// The same with the output discarded; true when it ended with status 0. A program that cannot be started
// is logged as "helper: could not run <path>: <reason>".
bool run(const QString& program, const QStringList& arguments,
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60));

} // namespace zarvo::ToolRunner
