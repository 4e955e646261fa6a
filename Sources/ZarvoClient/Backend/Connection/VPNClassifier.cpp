/*
 * Reads the tail of a tunnel log and decides how the connection attempt stands, as a status with
 * an optional issue, action, socket event and notification. classify() first looks for an
 * authentication failure in the current session, then walks the last 20 lines from the newest back
 * and lets the first line that fits a rule decide. A "Restart pause" line hands over to
 * restartSearch(), which looks for the cause in the last 10, 20 and 30 lines. Nothing is
 * remembered between calls: counts and flags come in with AttemptFacts, and the clock is read for
 * the success check.
 */
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"

#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <QFile>

#include <algorithm>

namespace zarvo::VPNClassifier {

// Matched as case-sensitive substrings by isPivot(). Each entry of terminalKeywords is repeated
// here, so a line that ends an attempt is a pivot too; the lists are not linked, and a new
// terminal keyword must be added to both to keep that.
const QStringList pivotPatterns = {
    QString::fromLatin1(TunnelEventLog::startFailureMarker),
    QStringLiteral("Initialization Sequence Completed"),
    QStringLiteral("AUTH_FAILED"),
    QStringLiteral("auth-failure"),
    QStringLiteral("Restart pause"),
    QStringLiteral("Assertion failed"),
    QStringLiteral("Attempting to establish TCP connection"),
    QStringLiteral("UDPv4 link remote:"),
    QStringLiteral("CA md too weak"),
    QStringLiteral("TLS handshake failed"),
    QStringLiteral("unknown CA"),
    QStringLiteral("client connection rejected"),
    QStringLiteral("Recursive routing detected"),
    QStringLiteral("drop tun packet"),
    QStringLiteral("Cannot load CA certificate"),
    QStringLiteral("Validating certificate extended key"),
    QStringLiteral("DISCONNECTED"),
    QStringLiteral("EXITING"),
    QStringLiteral("SIGTERM"),
    QStringLiteral("Connection terminated"),
    QStringLiteral("Session invalidated"),
    QStringLiteral("Route deletion"),
    QStringLiteral("Use --help for more information."),
};

// Matched as substrings, but late in classify(): a line that also holds a completed,
// authentication, restart, assertion or start-failure text is decided by that text instead.
const QStringList terminalKeywords = {
    QStringLiteral("DISCONNECTED"),
    QStringLiteral("Connection terminated"),
    QStringLiteral("Session invalidated"),
    QStringLiteral("EXITING"),
    QStringLiteral("SIGTERM"),
    QStringLiteral("Route deletion"),
    QStringLiteral("Use --help for more information."),
};

// Compared as whole words. An underscore belongs to a word, so "AUTH" does not match
// "AUTH_FAILED".
const QStringList connectingKeywords = {
    QStringLiteral("CONNECTING"),
    QStringLiteral("AUTH"),
    QStringLiteral("ASSIGN_IP"),
};

// restartSearch() looks for these after the certificate, TLS and authentication causes, so they
// decide when none of those is in the window.
const QStringList unreachableMarkers = {
    QStringLiteral("Connection refused"),
    QStringLiteral("No route to host"),
    QStringLiteral("Network is unreachable"),
    QStringLiteral("Connection timed out"),
    QStringLiteral("TCP: connect to"),
    QStringLiteral("Host is unreachable"),
    QStringLiteral("Network unreachable"),
    QStringLiteral("Server poll timeout"),
    QStringLiteral("Transport Error:"),
};

namespace {

const QString completed = QStringLiteral("Initialization Sequence Completed");
const QString certificateInvalid = QStringLiteral("The certificate is invalid. Trying to fetch new cert...");
const QString tlsTrouble
    = QStringLiteral("The connection had an issue with the TLS connection. Please try again later.");

// Ends before the number of seconds, so a timeout of whatever length matches.
const QString noAnswerMarker = QStringLiteral("TLS key negotiation failed to occur within");
// What openvpn says only once the server has answered: its certificate or its TLS was refused.
const QStringList serverAnsweredMarkers = { QStringLiteral("VERIFY ERROR"), QStringLiteral("VERIFY EKU ERROR"),
    QStringLiteral("certificate verify failed"), QStringLiteral("CA md too weak"), QStringLiteral("unknown CA"),
    QStringLiteral("Validating certificate extended key"),
    QStringLiteral("could not negotiate the required TLS version"), QStringLiteral("unsupported protocol"),
    QStringLiteral(" alert ") };

const QStringList routingRetryMarkers
    = { QStringLiteral("Recursive routing detected"), QStringLiteral("drop tun packet") };
// Adds "restarting" to the routing texts: after a restart pause that word is reason enough to
// retry, while a line about the link being set up needs routing trouble for it.
const QStringList restartRetryMarkers
    = { QStringLiteral("Recursive routing detected"), QStringLiteral("drop tun packet"), QStringLiteral("restarting") };

bool containsAny(const QString& line, const QStringList& markers)
{
    return std::ranges::any_of(markers, [&line](const QString& marker) { return line.contains(marker); });
}

bool anyLineContains(const QStringList& lines, const QString& marker)
{
    return std::ranges::any_of(lines, [&marker](const QString& line) { return line.contains(marker); });
}

bool anyLineContainsAny(const QStringList& lines, const QStringList& markers)
{
    return std::ranges::any_of(lines, [&markers](const QString& line) { return containsAny(line, markers); });
}

bool anyLineHasWord(const QStringList& lines, const QString& word)
{
    return std::ranges::any_of(lines, [&word](const QString& line) { return TextLines::containsWord(line, word); });
}

// A null `action` gives a result without an action, not one with an empty name; fatal() relies on
// that.
LogClassification error(const std::optional<QString>& issue, const char* action, const std::optional<QString>& socket,
    Severity severity, const QString& message)
{
    return { QStringLiteral("ERROR"), issue,
        action ? std::optional<QString>(QString::fromLatin1(action)) : std::nullopt, socket, severity, message };
}

LogClassification authFailed()
{
    return error(QStringLiteral("AUTH FAILED"), "kill_and_disconnect", QStringLiteral("auth failed"), Severity::error,
        QStringLiteral("Authentication failed. For more information, please contact your network admin."));
}

LogClassification connected()
{
    return { QStringLiteral("CONNECTED"), std::nullopt, QStringLiteral("connected"),
        QStringLiteral("connected successfully"), Severity::success, QStringLiteral("Connection successful.") };
}

LogClassification disconnected()
{
    return { QStringLiteral("DISCONNECTED"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
}

LogClassification managementPort()
{
    return { QStringLiteral("ERROR-ASSERTION"), QStringLiteral("Something went wrong, please try again later."),
        QStringLiteral("increment_port"), std::nullopt, Severity::warning,
        QStringLiteral("The connection had some problems relative to the management port. Attempting to clean up "
                       "and retrying.") };
}

// Notifies only while the attempt still counts as connecting; otherwise the result is the bare
// status and action.
LogClassification reestablished(bool isConnecting)
{
    LogClassification result { QStringLiteral("CONNECTED"), std::nullopt, QStringLiteral("reconnected"), std::nullopt,
        std::nullopt, std::nullopt };
    if (isConnecting) {
        result.notifySeverity = Severity::success;
        result.notifyMessage = QStringLiteral("The connection to the server was lost but has now been re-established.");
    }
    return result;
}

LogClassification connecting(const char* action = nullptr)
{
    return { QStringLiteral("CONNECTING"), QStringLiteral("Connecting"),
        action ? std::optional<QString>(QString::fromLatin1(action)) : std::nullopt, std::nullopt, std::nullopt,
        std::nullopt };
}

LogClassification fatal()
{
    return error(QStringLiteral("See logs for details."), nullptr, std::nullopt, Severity::error,
        QStringLiteral("Something unexpected happened that made the connection impossible. Please contact "
                       "your network administrator for help."));
}

// openvpn's own words, where the person pressed connect and in the notification.
LogClassification startFailed(const QString& line)
{
    const QLatin1StringView marker(TunnelEventLog::startFailureMarker);
    // Needs a line that holds the marker, which classify() has checked; the reason is whatever
    // follows the first occurrence, and may be empty.
    const QString reason = line.mid(line.indexOf(marker) + marker.size()).trimmed();
    return error(QString(marker) + QLatin1Char(' ') + reason, "kill_and_disconnect", QStringLiteral("start failed"),
        Severity::error,
        QStringLiteral("OpenVPN could not start the connection: ") + reason
            + QStringLiteral(". Send this message to your network administrator, who can correct the profile or "
                             "this computer's OpenVPN."));
}

LogClassification noCAFile()
{
    return { QStringLiteral("DISCONNECTED"), std::nullopt, QStringLiteral("kill_no_ca"), std::nullopt, Severity::error,
        QStringLiteral("The certificate was not able to be loaded. Please contact your network administrator for "
                       "help.") };
}

// The outcome that only carries an action, with the status and issue the attempt state gives.
LogClassification withDefaults(bool isConnecting, const char* action)
{
    // While connecting this gives "CONNECTING" with the issue "Connecting", otherwise
    // "DISCONNECTED" with no issue. A null `action` leaves the result without one.
    LogClassification result = isConnecting ? connecting() : disconnected();
    if (action)
        result.action = QString::fromLatin1(action);
    return result;
}

// The first cause that matches returns, so the order of the checks is their precedence: no answer,
// weak CA, failed handshake, unknown CA, authentication, unreachable gateway, repeated reconnects,
// plain retries, and last the certificate when nothing else is found. The three lists are tails of
// the same log, each longer one containing the shorter.
LogClassification restartSearch(
    const QStringList& latest10, const QStringList& latest20, const QStringList& latest30, const AttemptFacts& facts)
{
    // openvpn's TLS timeout with nothing from the server that a certificate check could refuse: no certificate is
    // at fault, whatever "TLS handshake failed" line follows the timeout. A server that answered (its AUTH state,
    // its fatal alert, a verify line) and then let the handshake time out refused what we sent: our certificate.
    const bool timedOut = anyLineContains(latest20, noAnswerMarker);
    // "AUTH" has to stand as a whole word here, so an "AUTH_FAILED" line is no match for that part
    // of the test.
    const bool serverAnswered
        = anyLineContainsAny(latest20, serverAnsweredMarkers) || anyLineHasWord(latest20, QStringLiteral("AUTH"));
    if (timedOut && !serverAnswered) {
        return error(QStringLiteral("Server did not answer."), "kill_and_disconnect", QStringLiteral("unreachable"),
            Severity::error,
            QStringLiteral("The VPN server did not answer. Check that this computer is connected to the network, or "
                           "ask your network administrator whether the VPN server is running."));
    }
    if (anyLineContains(latest20, QStringLiteral("CA md too weak"))) {
        return error(certificateInvalid, "kill_and_disconnect", QStringLiteral("CA md too weak"), Severity::error,
            QStringLiteral("This certificate seems to be invalid. The CA is considered too weak or might be "
                           "revoked."));
    }
    // A timeout that gets this far had an answer from the server, since the unanswered one
    // returned above. A timeout line together with an " alert " line therefore ends here as a
    // handshake failure, even with no "TLS handshake failed" line in the window.
    if (timedOut || anyLineContains(latest20, QStringLiteral("TLS handshake failed"))) {
        return error(certificateInvalid, "kill_and_disconnect_pipe", QStringLiteral("TLS handshake failed"),
            Severity::error, QStringLiteral("Failed to connect due to a TLS handshake error."));
    }
    if (anyLineContains(latest20, QStringLiteral("unknown CA"))) {
        return error(certificateInvalid, "kill_and_disconnect", QStringLiteral("unknown CA"), Severity::error,
            QStringLiteral("This certificate seems to be invalid. The CA is considered unknown."));
    }
    // classify() has already answered for a failure in a session that never completed, and for one
    // newer than the restart line. What is left is an older failure in a session that did
    // complete, or one from before the last "Connection terminated".
    if (anyLineContains(latest20, QStringLiteral("auth-failure"))) {
        return error(QStringLiteral("AUTH FAILED"), "kill_and_disconnect_pipe", QStringLiteral("auth_failed"),
            Severity::error,
            QStringLiteral("Authentication failed. Either you inserted the wrong MFA code or this "
                           "configuration was changed by the Zarvo Client administrator."));
    }
    if (anyLineContainsAny(latest20, unreachableMarkers)) {
        return error(QStringLiteral("Gateway unreachable."), "kill_and_disconnect", QStringLiteral("unreachable"),
            Severity::error,
            QStringLiteral("The VPN gateway did not answer. It may be switched off, or the connection may be "
                           "blocked between here and it."));
    }
    if (anyLineContains(latest30, QStringLiteral("RECONNECTING"))) {
        // Counts 0, 1 and 2 ask for another round with "increment_abort"; from 3 on the attempt is
        // given up with "kill_abort". The count is read from the facts and not changed here.
        if (facts.reconnectCount < 3)
            return withDefaults(facts.isConnecting, "increment_abort");
        return error(std::nullopt, "kill_abort", QStringLiteral("invalid"), Severity::warning,
            QStringLiteral("The connection was unsuccessful. The certificate might be invalid or it was "
                           "revoked by the network admin."));
    }
    // The words "Restart pause" do not contain "restarting", so they do not trigger this retry by
    // themselves.
    if (anyLineContainsAny(latest20, restartRetryMarkers))
        return connecting("retry");
    // Only the last 10 lines count. The same text 15 lines back still marks the server as having
    // answered, but no longer leads to a retry.
    if (anyLineContains(latest10, QStringLiteral("Validating certificate extended key")))
        return connecting("retry");
    // With no known cause in the windows, the certificate is taken to be at fault.
    return { QStringLiteral("INVALID"), certificateInvalid, QStringLiteral("kill_and_disconnect"),
        QStringLiteral("invalid"), Severity::error,
        QStringLiteral("This certificate seems to be invalid. Attempted to fetch a new certificate for this user.") };
}

} // namespace

// An empty list passes through every step without a match and gets the default for the attempt
// state.
LogClassification classify(const QStringList& lines, const AttemptFacts& facts)
{
    const bool isConnecting = facts.isConnecting;
    const qsizetype n = lines.size();
    // The lower bound of 0 covers short logs. With 25 lines the windows start at 15, 5 and 0;
    // without it the last would start at -5.
    const QStringList latest10 = lines.mid(std::max<qsizetype>(0, n - 10));
    const QStringList latest20 = lines.mid(std::max<qsizetype>(0, n - 20));
    const QStringList latest30 = lines.mid(std::max<qsizetype>(0, n - 30));

    // Without a "Connection terminated" line the whole list is one session. With the last such
    // line at index 12 the session starts at 13; when it is the newest line the session is empty,
    // so an older authentication failure is not reported again.
    qsizetype sessionStart = 0;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (lines[i].contains(QStringLiteral("Connection terminated"))) {
            sessionStart = i + 1;
            break;
        }
    }
    const QStringList session = lines.mid(sessionStart);
    // Searches the whole session, not just the last 20 lines, and comes before the walk: otherwise
    // a "SIGTERM" or "EXITING" line written after the failure would decide first and read as a
    // plain disconnect. A completed line anywhere in the session turns this check off and leaves
    // the answer to the order of the lines.
    if ((anyLineContains(session, QStringLiteral("AUTH_FAILED"))
            || anyLineContains(session, QStringLiteral("auth-failure")))
        && !anyLineContains(session, completed))
        return authFailed();

    // Newest first, so a later event overrides an earlier one. For one line the order of the tests
    // below decides; a line that fits none passes the question to the line before it.
    for (qsizetype i = latest20.size() - 1; i >= 0; --i) {
        const QString line = TextLines::trimBlanks(latest20[i]);
        if (line.contains(completed)) {
            // Until the given time a success line reads as disconnected. With the limit at 5000, a
            // call at 4999 gives disconnected and one at 5000 gives connected.
            if (Clock::nowMs() < facts.suppressSuccessUntilMs)
                return disconnected();
            return connected();
        }
        // Catches what the session check lets pass, chiefly a failure that comes after the
        // session's completed line.
        if (line.contains(QStringLiteral("AUTH_FAILED")) || line.contains(QStringLiteral("auth-failure")))
            return authFailed();
        if (line.contains(QStringLiteral("Restart pause")))
            return restartSearch(latest10, latest20, latest30, facts);
        if (line.contains(QStringLiteral("Assertion failed")))
            return managementPort();
        if (line.contains(QLatin1StringView(TunnelEventLog::startFailureMarker)))
            return startFailed(line);
        if (containsAny(line, terminalKeywords))
            return disconnected();
        // Whole words: a "RECONNECTING" line is no attempt in progress, and an old "DISCONNECTED" is no
        // earlier success, so a session that is still reconnecting never reads as re-established.
        if (std::ranges::any_of(
                connectingKeywords, [&line](const QString& word) { return TextLines::containsWord(line, word); })) {
            // Searches all the lines passed in, earlier sessions and those before the 20-line
            // window included, for a sign that the tunnel was up before.
            if (anyLineContains(lines, completed) || anyLineHasWord(lines, QStringLiteral("CONNECTED")))
                return reestablished(facts.isConnecting);
            return connecting();
        }
        // The trimmed log line itself becomes the issue.
        if (line.contains(QStringLiteral("TLS Error")) || line.contains(QStringLiteral("connection reset")))
            return error(line, "send_signal", std::nullopt, Severity::error, tlsTrouble);
        // Looks at the fifth line from the end of the log, whichever line the loop has reached:
        // lines[7] when n is 12. The check on n keeps the index from going below zero. The issue
        // is the loop's line, not the rejection.
        if (n >= 5
            && lines[n - 5].contains(QStringLiteral("client connection rejected after 3 failed password attempts")))
            return error(line, "send_signal_dc", std::nullopt, Severity::error, tlsTrouble);
        if (line.contains(QStringLiteral("Exiting due to fatal error"))) {
            // The cause is read from the next-to-last line of the log, which stands right before
            // the fatal line when that one is the last. A log of one line has no cause to read and
            // ends in fatal().
            const QString previous = n >= 2 ? TextLines::trimBlanks(lines[n - 2]) : QString();
            if (previous.contains(QStringLiteral("Assertion failed")))
                return managementPort();
            if (previous.contains(QStringLiteral("Cannot load CA certificate file")))
                return noCAFile();
            return fatal();
        }
        if (line.contains(QStringLiteral("Attempting to establish TCP connection with"))
            || line.contains(QStringLiteral("UDPv4 link remote:"))) {
            // Looks through the whole window, so routing trouble logged before or after this line
            // turns the outcome into a retry instead of an unreachable tick.
            if (anyLineContainsAny(latest20, routingRetryMarkers))
                return connecting("retry");
            return withDefaults(isConnecting, "server_unreachable_tick");
        }
    }
    // No line in the window decided, so the attempt state alone gives the status, with no action.
    return withDefaults(isConnecting, nullptr);
}

// The action alone is not enough: "kill_and_disconnect" is shared by unreachable servers, refused
// certificates and failed logins, so the "unreachable" socket event picks out the first of these.
// A result with neither an action nor a socket event gives false.
bool givesUpOnTheNetwork(const LogClassification& classification)
{
    static const QStringList actions { QStringLiteral("server_unreachable_tick"), QStringLiteral("increment_abort"),
        QStringLiteral("kill_abort"), QStringLiteral("send_signal") };
    return (classification.action && actions.contains(*classification.action))
        || classification.socketEvent == QStringLiteral("unreachable");
}

bool isPivot(QStringView line)
{
    return std::ranges::any_of(pivotPatterns, [line](const QString& pattern) { return line.contains(pattern); });
}

// Takes the newest completed line whose time can be read; one whose time cannot is skipped and the
// search goes on to older lines.
std::optional<QDateTime> sessionStart(const QStringList& lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->contains(completed))
            continue;
        // The time is expected in the first five words of the line. A shorter line hands over what
        // it has, and validity is left to the parser.
        const QStringList words = TextLines::trimBlanks(*it).split(QLatin1Char(' '));
        if (const QDateTime start = TunnelEventLog::parseTimestamp(words.mid(0, 5).join(QLatin1Char(' ')));
            start.isValid())
            return start;
    }
    return std::nullopt;
}

// The newest line that names a cipher wins, so a later negotiation replaces an earlier one. The
// search does not stop at the start of a session.
std::optional<QString> dataChannelCipher(const QStringList& lines)
{
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (auto cipher = TunnelEventLog::dataChannelCipher(*line))
            return cipher;
    return std::nullopt;
}

} // namespace zarvo::VPNClassifier
