#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace zarvo::ToolRunner {

// Starts the program with its argument list (no shell), output discarded, and waits for it within the
// time limit; a program still running then is killed. True when it ended with status 0. A program that
// cannot be started is logged as "helper: could not run <path>: <reason>".
bool run(const QString& program, const QStringList& arguments,
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60));

} // namespace zarvo::ToolRunner
