#pragma once

#include "ZarvoClient/UI/Features/Protection/ProtectionServices.h"
#include "ZarvoClient/UI/Model/AppServices.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

#include <atomic>

namespace zarvo::test {

// The back end as the view-model sees it, with scripted answers and a record of what was asked. The
// blocking calls arrive on the model's worker threads; a test may hold a stop until it lets it finish.
// Protection with nothing installed: empty lists, and every action refused.
class NoProtectionServices final : public ProtectionServices
{
public:
    QList<ProtectionCategory> categories() override { return {}; }
    QList<ProtectionCategory> features() override { return {}; }
    bool monitorRunning() override { return false; }
    QString capabilitySummary() override { return {}; }
    bool setEnabled(const QString&, bool) override { return false; }
    QList<SecurityFinding> history(qsizetype, qsizetype) override { return {}; }
    void clearHistory() override { }
    bool resolveContainment(const QString&, bool) override { return false; }
    std::expected<QString, OperationError> quarantine(const SecurityFinding&) override { return refused(); }
    std::expected<void, OperationError> restoreFromQuarantine(const QString&) override { return refusedVoid(); }
    std::expected<void, OperationError> deleteFromQuarantine(const QString&) override { return refusedVoid(); }
    QList<QuarantineEntry> quarantined() override { return {}; }
    std::expected<QString, OperationError> trust(const SecurityFinding&) override { return refused(); }
    bool untrust(const QString&) override { return false; }
    QList<TrustEntry> trusted() override { return {}; }
    PolicyRules policyRules() override { return {}; }
    QMap<QString, QString> locallyUnavailable() override { return {}; }
    bool signaturesLoaded() override { return false; }
    std::expected<QString, OperationError> startScan(const QString&) override { return refused(); }
    void cancelScan() override { }
    ScanStatus scanStatus() override { return {}; }
    QList<SecurityFinding> scanResults(const QString&, qsizetype, qsizetype) override { return {}; }
    std::expected<QString, OperationError> actOnFinding(const QString&, const QString&) override { return refused(); }
    bool deleteRun(const QString&) override { return false; }
    QList<ScanRun> recentRuns(qsizetype) override { return {}; }
    void clearRuns() override { }

private:
    static std::unexpected<OperationError> refused() { return std::unexpected(OperationError("not_found")); }
    static std::expected<void, OperationError> refusedVoid() { return refused(); }
};

class FakeAppServices final : public AppServices
{
public:
    struct Script
    {
        StartupPayload payload;
        Gateways::Listing gateways;
        QList<VPNStatusRecord> checkLogs;
        bool towerConnected = true;
        NEVPNStatus tunnelStatus = NEVPNStatus::disconnected;
        std::expected<void, BackendConnectError> connectResult;
        bool disconnectResult = true;
        ConnectionData connectionData;
        QString sessionDuration = QStringLiteral("00:00:00");
        bool setActiveResult = true;
        bool removeResult = true;
        bool selectGatewayResult = true;
        std::expected<EnrollmentResult, QString> enrollResult;
    };

    struct Calls
    {
        QList<std::pair<QString, std::optional<QString>>> connects; // profile path, code
        int disconnects = 0;
        int connectionDataReads = 0;
        QList<AccountRecord> setActive;
        int connectActiveAccount = 0;
        QStringList removed; // company|email
        QStringList gatewaySelections;
        int enrollments = 0;
        int relayStarts = 0;
        int relayStops = 0;
        QList<std::tuple<QUuid, bool, std::optional<QString>>> transferAnswers;
        QList<QUuid> withdrawals;
        QList<std::pair<QString, bool>> desktopAnswers;
        int bootstraps = 0;
    };

    Script script() const
    {
        QMutexLocker lock(&m_lock);
        return m_script;
    }
    template <typename Change> void edit(Change change)
    {
        QMutexLocker lock(&m_lock);
        change(m_script);
    }
    Calls calls() const
    {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // The next stop waits until releaseDisconnect().
    void holdDisconnect() { m_holdDisconnect = true; }
    void releaseDisconnect() { m_disconnectGate.release(); }
    // The next details read waits until releaseConnectionData().
    void holdConnectionData() { m_holdConnectionData = true; }
    void releaseConnectionData() { m_connectionDataGate.release(); }

    std::function<void(NEVPNStatus)> statusObserver;

    void bootstrap(std::function<void()> finished) override
    {
        record([](Calls& calls) { ++calls.bootstraps; });
        finished();
    }
    StartupPayload mainAppVariables() override { return script().payload; }
    Gateways::Listing gateways() override { return script().gateways; }
    QList<VPNStatusRecord> checkLogs() override { return script().checkLogs; }
    bool isTowerConnected() override { return script().towerConnected; }
    NEVPNStatus tunnelStatus() override { return script().tunnelStatus; }
    void observeTunnelStatus(std::function<void()> primed, std::function<void(NEVPNStatus)> changed) override
    {
        statusObserver = std::move(changed);
        primed();
    }

    std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode) override
    {
        record([&](Calls& calls) { calls.connects.append({ profile.path, oneTimeCode }); });
        return script().connectResult;
    }
    bool disconnect() override
    {
        record([](Calls& calls) { ++calls.disconnects; });
        if (m_holdDisconnect.exchange(false))
            m_disconnectGate.acquire();
        return script().disconnectResult;
    }
    ConnectionData connectionData() override
    {
        record([](Calls& calls) { ++calls.connectionDataReads; });
        if (m_holdConnectionData.exchange(false))
            m_connectionDataGate.acquire();
        return script().connectionData;
    }
    QString sessionDuration() override { return script().sessionDuration; }
    void startTransferRelay() override
    {
        record([](Calls& calls) { ++calls.relayStarts; });
    }
    void stopTransferRelay() override
    {
        record([](Calls& calls) { ++calls.relayStops; });
    }
    bool setActiveAccount(const AccountRecord& account) override
    {
        record([&](Calls& calls) { calls.setActive.append(account); });
        return script().setActiveResult;
    }
    void connectActiveAccount() override
    {
        record([](Calls& calls) { ++calls.connectActiveAccount; });
    }
    bool removeAccount(const QString& email, const QString& company) override
    {
        record([&](Calls& calls) { calls.removed.append(company + QLatin1Char('|') + email); });
        return script().removeResult;
    }
    bool selectGateway(const QString& name) override
    {
        record([&](Calls& calls) { calls.gatewaySelections.append(name); });
        return script().selectGatewayResult;
    }
    std::expected<EnrollmentResult, QString> enroll(const QString&, const QString&, const QString&) override
    {
        record([](Calls& calls) { ++calls.enrollments; });
        return script().enrollResult;
    }
    void respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) override
    {
        record([&](Calls& calls) { calls.transferAnswers.append({ id, accepted, folder }); });
    }
    void withdrawTransferConsent(const QUuid& id) override
    {
        record([&](Calls& calls) { calls.withdrawals.append(id); });
    }
    ProtectionServices& protection() override { return m_protection; }
    void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted) override
    {
        record([&](Calls& calls) { calls.desktopAnswers.append({ sessionID, accepted }); });
    }

private:
    template <typename Change> void record(Change change)
    {
        QMutexLocker lock(&m_lock);
        change(m_calls);
    }

    mutable QMutex m_lock;
    Script m_script;
    Calls m_calls;
    std::atomic<bool> m_holdDisconnect = false;
    QSemaphore m_disconnectGate;
    std::atomic<bool> m_holdConnectionData = false;
    QSemaphore m_connectionDataGate;
    NoProtectionServices m_protection;
};

} // namespace zarvo::test
