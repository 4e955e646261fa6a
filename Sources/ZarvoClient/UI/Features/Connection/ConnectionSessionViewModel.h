#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionTimings.h"
#include "ZarvoClient/UI/Features/Connection/TrafficSample.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoFoundation/GenerationGate.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace zarvo {

class SerialQueue;

// The running session as the network page shows it: its details, its time, its traffic and its log. Lives
// on the GUI thread; each change signal fires only when its value changed and carries it. The connection's
// view-model says when the session ends or a running tunnel is taken over.
class ConnectionSessionViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionSessionViewModel)

    Q_PROPERTY(ConnectionData connectionData READ connectionData NOTIFY connectionDataChanged)
    Q_PROPERTY(QString sessionDuration READ sessionDuration NOTIFY sessionDurationChanged)
    Q_PROPERTY(QList<TrafficSample> trafficSamples READ trafficSamples NOTIFY trafficSamplesChanged)
    Q_PROPERTY(VPNSession session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QStringList connectionLogLines READ connectionLogLines NOTIFY connectionLogLinesChanged)

public:
    static constexpr qsizetype trafficHistoryLimit = 3600;

    // `services` and `work` must outlive the view-model; the blocking reads run on `work`.
    ConnectionSessionViewModel(
        ConnectionServices& services, SerialQueue& work, ConnectionTimings timings, QObject* parent = nullptr);
    ~ConnectionSessionViewModel() override;

    const ConnectionData& connectionData() const { return m_connectionData; }
    const QString& sessionDuration() const { return m_sessionDuration; }
    const QList<TrafficSample>& trafficSamples() const { return m_trafficSamples; }
    // The runtime's session as its last event brought it: whether the tunnel is up or coming up, its log.
    const VPNSession& session() const { return m_session; }
    // The newest lines of the running tunnel's log, oldest first, as the runtime's session carries them: nothing is
    // read here.
    const QStringList& connectionLogLines() const { return m_session.logTail; }

    // While shown and connected, the session's time follows the clock from the session's start, turning with its
    // seconds; without a start it has no time to show.
    void setSessionTimeShown(bool shown);
    // Emits connectionDataRefreshed() once the details have been read and applied.
    void refreshConnectionData();
    // The same after the runtime's connection has had time to settle.
    void refreshConnectionDataSoon();
    // The tunnel's state as the connection's view-model shows it; only a connected session has a time to read.
    void followConnectionState(ConnectionState state);
    // The session is over: its details and time go.
    void clear();
    // A tunnel already up was taken over: its next traffic report carries the session's whole total.
    void restartTrafficBaseline();

    void apply(const AppEvents::vpnSession& event);
    void apply(const AppEvents::vpnTraffic& event);

signals:
    void connectionDataChanged(const ConnectionData& data);
    void sessionDurationChanged(const QString& duration);
    void trafficSamplesChanged(const QList<TrafficSample>& samples);
    void sessionChanged(const VPNSession& session);
    void connectionLogLinesChanged(const QStringList& lines);
    // The newest connection-details read has been applied, whether or not they changed.
    void connectionDataRefreshed();

private:
    template <typename T, typename Signal> void update(T& field, const T& value, Signal changed)
    {
        updateProperty(*this, field, value, changed);
    }

    void followSessionTime();
    void showSessionTime();
    void appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs);

    ConnectionServices& m_services;
    SerialQueue& m_work;
    const ConnectionTimings m_timings;

    ConnectionData m_connectionData;
    QString m_sessionDuration;
    QList<TrafficSample> m_trafficSamples;
    VPNSession m_session;

    bool m_connected = false;
    // Absent until the first traffic report, which only sets the baseline.
    std::optional<std::pair<qint64, qint64>> m_lastTrafficTotals;
    QTimer m_sessionTimer;
    bool m_sessionTimeShown = false;
    GenerationGate m_detailsRefreshes;
};

} // namespace zarvo
