#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace zarvo::Shell {

// Runs the executable at an absolute path with the argument list (no shell) under the C.UTF-8 locale and
// answers its standard output; standard error is discarded. A program still running at the time limit is
// killed and answers what it wrote so far. A path that is not an executable file, a program that cannot
// start or output beyond 16 MiB answers "". Blocks the calling thread; never call it on the GUI thread.
QString run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit);

} // namespace zarvo::Shell
