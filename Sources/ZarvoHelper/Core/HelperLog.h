#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::HelperLog {

// One line to the system log, written verbatim (never used as a format), and to standard error unless that
// is the journal's stream, which has the line from the system log already.
void write(const QString& line);

// Runs a tool whose answer does not matter, within a minute; one that cannot be started is logged as
// "helper: could not run <path>: <reason>".
void runTool(const QString& program, const QStringList& arguments);

} // namespace zarvo::HelperLog
