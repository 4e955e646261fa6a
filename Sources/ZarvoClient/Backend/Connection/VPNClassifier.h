#pragma once

#include "ZarvoClient/Backend/Connection/LogClassification.h"

#include <QString>
#include <QStringList>

namespace zarvo {

class RuntimeState;

// Reads the newest tunnel-log lines as a status, an action and a notification. Stateless; reads three
// facts of the run-time state, each under its lock, and changes nothing.
namespace VPNClassifier {

extern const QStringList pivotPatterns;
extern const QStringList terminalKeywords;
// Matched as whole words, so "RECONNECTING" is not "CONNECTING".
extern const QStringList connectingKeywords;
extern const QStringList unreachableMarkers;

// `lines` oldest first.
LogClassification classify(const QStringList& lines, const RuntimeState& state);

// Whether the line is worth acting on.
bool isPivot(QStringView line);

// Time since the newest parsable "Initialization Sequence Completed" line of the log, as HH:MM:SS
// (hours may take more digits); "00:00:00" when there is none. Reads at most the last maxLogBytes.
QString elapsedTime(const QString& logPath);
inline constexpr qint64 maxLogBytes = 8 * 1024 * 1024;

} // namespace VPNClassifier
} // namespace zarvo
