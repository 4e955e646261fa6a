#pragma once

#include "ZarvoClient/Backend/Connection/LogClassification.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// What the runtime knows of the current attempt that the log lines alone do not say.
struct AttemptFacts
{
    bool isConnecting = false;
    // "RECONNECTING" restarts seen in this attempt.
    int reconnectCount = 0;
    // A success line read before this time (ms since 1970) belongs to a session being torn down.
    qint64 suppressSuccessUntilMs = 0;
};

// Reads the newest tunnel-log lines as a status, an action and a notification. Stateless.
namespace VPNClassifier {

extern const QStringList pivotPatterns;
extern const QStringList terminalKeywords;
// Matched as whole words, so "RECONNECTING" is not "CONNECTING".
extern const QStringList connectingKeywords;
extern const QStringList unreachableMarkers;

// `lines` oldest first.
LogClassification classify(const QStringList& lines, const AttemptFacts& facts);

// Whether the line is worth acting on.
bool isPivot(QStringView line);

// A classification that gives up on the attempt because the gateway did not answer or the tunnel restarted too
// often: the unreachable ticks, the restart count and its end, "Gateway unreachable." and a "TLS Error" of the
// transport.
bool givesUpOnTheNetwork(const LogClassification& classification);

// The data channel's cipher named by the newest line that names it (TunnelEventLog::dataChannelCipher); none
// when no line does. `lines` oldest first.
std::optional<QString> dataChannelCipher(const QStringList& lines);

// The time stamp of the newest parsable "Initialization Sequence Completed" line, the start of the tunnel's
// session; none when no line has one. `lines` oldest first.
std::optional<QDateTime> sessionStart(const QStringList& lines);

} // namespace VPNClassifier
} // namespace zarvo
