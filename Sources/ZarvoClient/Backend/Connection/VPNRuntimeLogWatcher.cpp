/*
 * Turns the tunnel's log lines into the status record, session fields and actions of a connection.
 * startLogWatcher replays the tail of the log file to seed all of these and a line buffer; from
 * then on tunnelLogLine adds each pushed line, classifies the buffer again and hands the verdict
 * to applyEffects when the line is a pivot. A generation number ties the followed state to one
 * watch, so work that holds an older number is dropped. m_pushLock guards that state and is
 * released before any effect runs.
 */
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelLogBuffer.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"

#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

#include <algorithm>

namespace zarvo {

// Falls back in three steps: the identity found through the log path, then the active account,
// then "None". The last two use the log's file name as the profile, and the account step puts the
// company name in the companyid place.
VPNRuntime::Identity VPNRuntime::identityOf(const QString& logPath) const
{
    const QString fileName = QFileInfo(logPath).fileName();
    if (const auto identity = Profiles::identityFromLogPath(logPath))
        return { identity->email, identity->companyid, identity->licenseid, identity->profile };
    if (const auto account = Accounts::active())
        return { account->email, account->companyName, QStringLiteral("tavex"), fileName };
    return { QStringLiteral("None"), QStringLiteral("None"), QStringLiteral("None"), fileName };
}

void VPNRuntime::writeRecord(const Identity& identity, const LogClassification& classification)
{
    m_statusStore.setCurrent(VPNStatusRecord { identity.profile, identity.email, identity.companyid, identity.licenseid,
        classification.status, classification.issueMessage });
}

void VPNRuntime::startLogWatcher(const QString& logPath)
{
    // Must come before the CONNECTING record is set: stopping turns the current record into
    // DISCONNECTED and would overwrite it.
    stopLogWatcher();
    const Identity identity = identityOf(logPath);
    m_statusStore.setCurrent(VPNStatusRecord { identity.profile, identity.email, identity.companyid, identity.licenseid,
        QStringLiteral("CONNECTING"), QStringLiteral("Connecting") });
    // A tunnel already running (adopted at launch) has its session so far in the file; a new one starts empty.
    const QStringList history = Files::lastLines(logPath, reconcileLogLines);
    // The file's final line break ends its last line; it starts none.
    const QStringList shown
        = !history.isEmpty() && history.last().isEmpty() ? history.first(history.size() - 1) : history;
    // QList::last(n) needs n to be no larger than the list, hence the min: a history of 3 lines
    // under a higher limit shows all 3.
    m_session.update(
        [&](VPNSession& session) { session.logTail = shown.last(std::min(shown.size(), VPNSession::logTailLimit)); });
    TunnelLogBuffer buffer(TunnelLogBuffer::sessionLines(history.join(QLatin1Char('\n')).toUtf8()));
    // With no lines there is nothing to judge, and the CONNECTING record written above stands.
    if (!buffer.lines().isEmpty())
        writeRecord(identity, VPNClassifier::classify(buffer.lines(), attemptFacts()));
    if (const auto start = VPNClassifier::sessionStart(buffer.lines()))
        m_session.update([&](VPNSession& session) { session.connectedSince = start; });
    std::lock_guard guard(m_pushLock);
    // Set last, after the history has been judged. A line pushed earlier finds no current follow,
    // so it is logged but writes no record that the older history could then overwrite.
    m_follow = LogFollow { m_watcherGeneration.advance(), identity, std::move(buffer) };
}

void VPNRuntime::stopLogWatcher()
{
    m_watcherGeneration.advance();
    const auto record = m_statusStore.current();
    if (!record)
        return;
    // A record that ends in an error or INVALID is kept, so that the reason for a failure is not
    // replaced by a plain DISCONNECTED.
    const QString connection = record->connection.toUpper();
    if (connection.startsWith(QLatin1String("ERROR")) || connection == QLatin1String("INVALID"))
        return;
    m_statusStore.update(QStringLiteral("DISCONNECTED"), std::optional<QString>());
}

void VPNRuntime::tunnelLogLine(const QString& line)
{
    // Done before the generation test, so a line is kept even while no watcher runs.
    appendToLog(line);
    std::unique_lock guard(m_pushLock);
    if (!m_follow || !m_watcherGeneration.isCurrent(m_follow->generation))
        return;
    m_follow->buffer.append(line);
    const LogClassification classification = VPNClassifier::classify(m_follow->buffer.lines(), attemptFacts());
    // Copied while the lock is held, because m_follow may be replaced by another watch as soon as
    // it is released.
    const std::uint64_t generation = m_follow->generation;
    const Identity identity = m_follow->identity;
    guard.unlock();
    // Acting may stop the watcher (a disconnect), which takes no lock of the pushes.
    if (!m_watcherGeneration.isCurrent(generation))
        return;
    writeRecord(identity, classification);
    if (const auto start = VPNClassifier::sessionStart({ line }))
        m_session.update([&](VPNSession& session) { session.connectedSince = start; });
    // The verdict covers the whole buffer and can name the same action again for later lines.
    // Requiring the new line itself to be a pivot keeps, for example, one unreachable tick from
    // being counted once per following line.
    if (classification.action && VPNClassifier::isPivot(line))
        applyEffects(classification, generation);
}

// The person's own copy, beside their profiles, for exports and support (the service keeps its own in its state
// folder); the session carries the newest lines to the log panel.
void VPNRuntime::appendToLog(const QString& line)
{
    if (const QString logPath = m_session.current().logPath; !logPath.isEmpty()) {
        Files::appendLine(line, logPath);
        m_session.update([&](VPNSession& session) { session.appendLogLine(line); });
    }
}

// Carries out the action named by a classification. With a watcher generation, a verdict from an
// outdated watch is dropped; with nullopt that test is skipped.
void VPNRuntime::applyEffects(const LogClassification& classification, std::optional<std::uint64_t> watcherGeneration)
{
    if (watcherGeneration && !m_watcherGeneration.isCurrent(*watcherGeneration))
        return;
    // m_tunnelCameUp follows the service's status in tunnelStatusChanged. While it is set, a
    // verdict that gives up on the network must not tear down the running tunnel.
    if (m_tunnelCameUp && VPNClassifier::givesUpOnTheNetwork(classification))
        return;
    const auto notifyUser = [&] {
        if (classification.notifySeverity && classification.notifyMessage)
            notify(*classification.notifySeverity, *classification.notifyMessage);
    };
    const auto publish = [](VPNRuntimeStatus status, bool abort) {
        EventBus::shared().publish(AppEvents::vpnStatus { status, abort });
    };
    const QString action = classification.action.value_or(QString());

    // Not reached from tunnelLogLine, which calls only when an action is set.
    if (!classification.action) {
        notifyUser();
    } else if (action == QLatin1String("connected")) {
        // The attempt is over: the restarts of a later drop are counted afresh.
        m_unreachableTicks = 0;
        m_reconnectCount = 0;
        // Read before the phase changes below, so the notice depends on the state the attempt was
        // in; a session no longer connecting gets no second notice.
        if (m_session.current().isConnecting())
            notifyUser();
        m_session.update([](VPNSession& session) { session.phase = VPNPhase::connected; });
        publish(VPNRuntimeStatus::connected, false);
        if (m_hooks.vpnConnected)
            m_hooks.vpnConnected();
    } else if (action == QLatin1String("reconnected")) {
        // Unlike "connected", this leaves both counters alone and does not call the vpnConnected
        // hook.
        if (m_session.current().isConnecting())
            notifyUser();
        m_session.update([](VPNSession& session) { session.phase = VPNPhase::connected; });
        publish(VPNRuntimeStatus::connected, false);
    } else if (action == QLatin1String("kill_and_disconnect") || action == QLatin1String("kill_and_disconnect_pipe")
        || action == QLatin1String("kill_abort")) {
        notifyUser();
        m_session.update([](VPNSession& session) { session.setAttempting(false); });
        publish(VPNRuntimeStatus::disconnected, true);
        disconnect(true);
    } else if (action == QLatin1String("send_signal") || action == QLatin1String("send_signal_dc")) {
        // Unlike the kill actions above, this publishes no event of its own before disconnecting.
        m_session.update([](VPNSession& session) { session.setAttempting(false); });
        notifyUser();
        disconnect(true);
    } else if (action == QLatin1String("kill_no_ca")) {
        m_session.update([](VPNSession& session) { session.setAttempting(false); });
        notifyUser();
        disconnect(false);
    } else if (action == QLatin1String("increment_abort")) {
        ++m_reconnectCount;
    } else if (action == QLatin1String("increment_port")) {
        notifyUser();
    } else if (action == QLatin1String("retry")) {
        m_session.update([](VPNSession& session) { session.setAttempting(true); });
        m_unreachableTicks = 0;
    } else if (action == QLatin1String("server_unreachable_tick")) {
        // The first ticks return silently and only the one that reaches the limit gives up: with a
        // limit of 3, ticks 1 and 2 return and the third disconnects.
        if (++m_unreachableTicks < unreachableTicksBeforeGivingUp)
            return;
        m_session.update([](VPNSession& session) { session.setAttempting(false); });
        notify(Severity::warning,
            QStringLiteral("Impossible to create the VPN connection. Probably the server is turned off or does not "
                           "exist."));
        // Zeroed so that the next attempt gets the full number of ticks again.
        m_unreachableTicks = 0;
        disconnect(true);
    } else {
        // An action name not listed above only shows its notice, if it has one.
        notifyUser();
    }
}

} // namespace zarvo
