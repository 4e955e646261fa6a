/*
 * Keeps the details, duration and traffic history of the running session current from three
 * inputs: blocking reads of the details, pushed runtime events and a one-shot clock timer. A read
 * replaces the details whole, while events and ticks overwrite only single figures within them.
 * The timer runs only while the time is shown, the state is connected and the session has a start,
 * so whatever changes one of these goes through followSessionTime().
 */
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"

#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

namespace {
const QString noSession = QStringLiteral("00:00:00");

// The details with the figures that moved since they were read; details not read yet (or the "not connected"
// entry) stay as they are.
ConnectionData withLiveFigures(ConnectionData data, const QList<std::pair<QString, QString>>& figures)
{
    // Only labels already present are overwritten and none are added, so emptied details stay
    // empty. The copy is changed rather than the member, which leaves update() an old value to
    // compare with.
    for (auto& [label, value] : data) {
        for (const auto& [figure, now] : figures) {
            if (label == figure)
                value = now;
        }
    }
    return data;
}

// Each counter is given under two labels, and withLiveFigures() uses whichever the details
// contain. With 2048 bytes received, both "Bytes in" and "Total bytes in" become "2048".
QList<std::pair<QString, QString>> trafficFigures(const VPNSession& session)
{
    const QString received = QString::number(session.bytesReceived);
    const QString sent = QString::number(session.bytesSent);
    return { { QStringLiteral("Bytes in"), received }, { QStringLiteral("Bytes out"), sent },
        { QStringLiteral("Total bytes in"), received }, { QStringLiteral("Total bytes Out"), sent } };
}
} // namespace

ConnectionSessionViewModel::ConnectionSessionViewModel(
    ConnectionServices& services, SerialQueue& work, ConnectionTimings timings, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_work(work)
    , m_timings(timings)
    , m_sessionDuration(noSession)
{
    // Each tick sets the next for the moment the shown second turns, to the millisecond.
    m_sessionTimer.setSingleShot(true);
    m_sessionTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_sessionTimer, &QTimer::timeout, this, &ConnectionSessionViewModel::showSessionTime);
}

ConnectionSessionViewModel::~ConnectionSessionViewModel() = default;

void ConnectionSessionViewModel::followConnectionState(ConnectionState state)
{
    // Every state but connected stops the clock, connecting included. The last duration stays in
    // place until clear() or a new read replaces it.
    m_connected = state == ConnectionState::connected;
    followSessionTime();
}

void ConnectionSessionViewModel::setSessionTimeShown(bool shown)
{
    m_sessionTimeShown = shown;
    followSessionTime();
}

// No timer runs while there is no time to show.
void ConnectionSessionViewModel::followSessionTime()
{
    // Stopping first means a lost condition leaves no tick pending, and showSessionTime() may then
    // rely on the session having a start.
    m_sessionTimer.stop();
    if (m_sessionTimeShown && m_connected && m_session.connectedSince)
        showSessionTime();
}

void ConnectionSessionViewModel::showSessionTime()
{
    // One reading of the clock serves both the text and the wait for the next tick, so the two
    // agree. The time is computed from the start rather than counted up, so a late tick or a
    // hidden spell adds no drift.
    const QDateTime now = Clock::now();
    const QString duration = sessionTime(m_session.connectedSince, now);
    update(m_sessionDuration, duration, &ConnectionSessionViewModel::sessionDurationChanged);
    update(m_connectionData, withLiveFigures(m_connectionData, { { QStringLiteral("Session Duration"), duration } }),
        &ConnectionSessionViewModel::connectionDataChanged);
    m_sessionTimer.start(untilSessionTimeTurns(*m_session.connectedSince, now));
}

void ConnectionSessionViewModel::refreshConnectionData()
{
    // Each read takes a new token, and only the newest may apply its result. If a second read
    // starts before the first returns, the first is dropped and emits nothing.
    const auto token = m_detailsRefreshes.advance();
    // The job captures the services alone, because it runs on the work queue while the members
    // belong to the GUI thread.
    offMain(
        this, m_work, [&services = m_services] { return services.connectionData(); },
        [this, token](const ConnectionData& data) {
            if (!m_detailsRefreshes.isCurrent(token))
                return;
            update(m_connectionData, data, &ConnectionSessionViewModel::connectionDataChanged);
            const QString duration = valueOf(data, QStringLiteral("Session Duration"));
            update(m_sessionDuration, duration.isEmpty() ? noSession : duration,
                &ConnectionSessionViewModel::sessionDurationChanged);
            emit connectionDataRefreshed();
        });
}

void ConnectionSessionViewModel::refreshConnectionDataSoon()
{
    // Passing this as the context drops the delayed call if the view-model is destroyed first.
    QTimer::singleShot(m_timings.detailsAfterConnected, this, &ConnectionSessionViewModel::refreshConnectionData);
}

void ConnectionSessionViewModel::clear()
{
    // A refresh still in flight would bring the old session back.
    m_detailsRefreshes.advance();
    update(m_connectionData, ConnectionData {}, &ConnectionSessionViewModel::connectionDataChanged);
    update(m_sessionDuration, noSession, &ConnectionSessionViewModel::sessionDurationChanged);
}

void ConnectionSessionViewModel::restartTrafficBaseline()
{
    m_lastTrafficTotals.reset();
}

void ConnectionSessionViewModel::apply(const AppEvents::vpnSession& event)
{
    // Both comparisons must come before the update below, which overwrites the old session they
    // look at.
    const bool newStart = event.session.connectedSince != m_session.connectedSince;
    const bool newLines = event.session.logTail != m_session.logTail;
    update(m_session, event.session, &ConnectionSessionViewModel::sessionChanged);
    if (newLines)
        emit connectionLogLinesChanged(m_session.logTail);
    if (m_session.isConnected())
        update(m_connectionData, withLiveFigures(m_connectionData, trafficFigures(m_session)),
            &ConnectionSessionViewModel::connectionDataChanged);
    // A new start restarts the clock from it, and a start that has gone stops the clock.
    if (newStart)
        followSessionTime();
}

void ConnectionSessionViewModel::apply(const AppEvents::vpnTraffic& event)
{
    appendTrafficSample(event.totalUpload, event.totalDownload, event.timestampMs);
}

void ConnectionSessionViewModel::appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs)
{
    // The first report after launch or re-adoption carries the session's whole total, not one second of it.
    const auto previous = m_lastTrafficTotals.value_or(std::pair { upload, download });
    // Reports carry running totals, so a rate is the difference from the previous report. A first
    // upload total of 5000 gives rate 0, and 5300 after it gives 300. A total lower than the last,
    // as when counters begin again, gives 0 instead of a negative rate.
    m_lastTrafficTotals = std::pair { upload, download };
    const auto rate = [](qint64 difference) { return difference < 0 ? 0.0 : static_cast<double>(difference); };
    m_trafficSamples.append({ QUuid::createUuid(), timestampMs, rate(upload - previous.first),
        rate(download - previous.second), upload, download });
    // The oldest samples go first: at 3601 samples, one is removed from the front.
    if (m_trafficSamples.size() > trafficHistoryLimit)
        m_trafficSamples.remove(0, m_trafficSamples.size() - trafficHistoryLimit);
    emit trafficSamplesChanged(m_trafficSamples);
}

} // namespace zarvo
