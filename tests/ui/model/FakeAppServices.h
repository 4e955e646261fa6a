/*
 * Plays the back end for an AppModel: answers come from a script that a test can change at any
 * time, and requests are noted in a record that it can read back. One mutex guards both, and they
 * are handed out as copies, so worker threads and the test can use them side by side. Two
 * semaphores let a test stop a disconnect or a details read halfway and look at the model
 * meanwhile. Observers that the model registers are called directly, on the thread of whoever
 * edits the script or pushes a status.
 */
#pragma once

#include "../protection/NoProtectionServices.h"
#include "../share/RecordingTransferServices.h"
#include "NoAssistantConversations.h"
#include "ZarvoClient/UI/Model/AppServices.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

#include <atomic>

namespace zarvo::test {

// The back end as the view-model sees it, with scripted answers and a record of what was asked. The
// blocking calls arrive on the model's worker threads; a test may hold a stop until it lets it finish.
class FakeAppServices final : public AppServices, public test::NoAssistantConversations, public RemoteDesktopServices
{
public:
    // The defaults describe a back end where things go well: the tower is up, the tunnel is down
    // and requests succeed. A test changes only what its case needs.
    struct Script
    {
        StartupPayload payload;
        Gateways::Listing gateways;
        QList<VPNStatusRecord> checkLogs;
        bool towerConnected = true;
        NEVPNStatus tunnelStatus = NEVPNStatus::disconnected;
        // A default-constructed expected holds a value, so connecting succeeds until a test puts
        // an error here.
        std::expected<void, BackendConnectError> connectResult;
        bool disconnectResult = true;
        ConnectionData connectionData;
        bool setActiveResult = true;
        bool removeResult = true;
        bool selectGatewayResult = true;
        // Succeeds by default as well, with a default-constructed result.
        std::expected<EnrollmentResult, EnrollmentError> enrollResult;
        QString totpQRURL; // the same for every account
    };

    struct Calls
    {
        QList<std::pair<QString, std::optional<QString>>> connects; // profile path, code
        int disconnects = 0;
        int connectionDataReads = 0;
        // Requests whose arguments matter are kept as lists in the order they came, the others as
        // plain counts.
        QList<AccountRecord> setActive;
        int connectActiveAccount = 0;
        QStringList removed; // company|email
        QStringList gatewaySelections;
        int enrollments = 0;
        int relayStarts = 0;
        int relayStops = 0;
        QList<std::pair<QString, bool>> desktopAnswers;
        int bootstraps = 0;
    };

    Script script() const
    {
        QMutexLocker lock(&m_lock);
        return m_script;
    }
    // A change that brings the tower up tells the tower's observer, as the channel's handshake would.
    template <typename Change> void edit(Change change)
    {
        // The change runs under the lock, which is not recursive, so it must not call script(),
        // calls() or edit() itself.
        QMutexLocker lock(&m_lock);
        // Only a step from down to up counts as an opening. Setting true over true, or going down,
        // tells nobody.
        const bool towerWasUp = m_script.towerConnected;
        change(m_script);
        const bool opened = !towerWasUp && m_script.towerConnected;
        // Unlocked before the observer runs, because the observer may ask isTowerConnected(),
        // which takes the same lock and would otherwise deadlock.
        lock.unlock();
        if (opened && m_towerOpened)
            m_towerOpened();
    }
    Calls calls() const
    {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // The next stop waits until releaseDisconnect().
    void holdDisconnect() { m_holdDisconnect = true; }
    // The permit stays in the semaphore if no stop is waiting yet, so a release that comes before
    // the held stop arrives still lets it through.
    void releaseDisconnect() { m_disconnectGate.release(); }
    // The next details read waits until releaseConnectionData().
    void holdConnectionData() { m_holdConnectionData = true; }
    void releaseConnectionData() { m_connectionDataGate.release(); }

    RecordingTransferServices transfer;
    TunnelStatusObserver tunnelStatusObserver;
    // The observer must have been registered by then, as calling an empty std::function throws.
    void pushTunnelStatus(NEVPNStatus status, const QString& reason = {}) { tunnelStatusObserver(status, reason); }

    void bootstrap(std::function<void()> finished) override
    {
        // Counted first, since finished runs inside this call and may already look at the record.
        record([](Calls& calls) { ++calls.bootstraps; });
        finished();
    }
    StartupPayload mainAppVariables() override { return script().payload; }
    Gateways::Listing gateways() override { return script().gateways; }
    QList<VPNStatusRecord> checkLogs() override { return script().checkLogs; }
    bool isTowerConnected() override { return script().towerConnected; }
    void observeTowerOpened(std::function<void()> opened) override { m_towerOpened = std::move(opened); }
    NEVPNStatus tunnelStatus() override { return script().tunnelStatus; }
    void observeTunnelStatus(std::function<void()> primed, TunnelStatusObserver changed) override
    {
        // Stored before primed runs, so a status pushed from then on finds its observer.
        tunnelStatusObserver = std::move(changed);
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
        // Noted before the stop can block, so a test can wait for the count to rise and know that
        // the stop is under way.
        record([](Calls& calls) { ++calls.disconnects; });
        // The exchange clears the flag as it reads it, so one hold catches one stop. The wait
        // happens without the mutex, which leaves the script and the record usable meanwhile.
        if (m_holdDisconnect.exchange(false))
            m_disconnectGate.acquire();
        // Read after the wait, so an edit made while the stop was held decides its answer.
        return script().disconnectResult;
    }
    ConnectionData connectionData() override
    {
        record([](Calls& calls) { ++calls.connectionDataReads; });
        // Works as in disconnect(): one read is held, and the details are taken from the script
        // after the release.
        if (m_holdConnectionData.exchange(false))
            m_connectionDataGate.acquire();
        return script().connectionData;
    }
    // Unlike the stored name, so a test sees which of the two a view shows.
    QString companyAlias(const QString& companyName) override { return companyName.toUpper(); }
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
        // The company goes first, the reverse of the arguments, as in acme|a@acme.
        record([&](Calls& calls) { calls.removed.append(company + QLatin1Char('|') + email); });
        return script().removeResult;
    }
    bool selectGateway(const QString& name) override
    {
        record([&](Calls& calls) { calls.gatewaySelections.append(name); });
        return script().selectGatewayResult;
    }
    // The arguments are ignored; a test sees only how often enrollment was asked for.
    std::expected<EnrollmentResult, EnrollmentError> enroll(const QString&, const QString&, const QString&) override
    {
        record([](Calls& calls) { ++calls.enrollments; });
        return script().enrollResult;
    }
    QString totpQRURL(const AccountRecord&) override { return script().totpQRURL; }
    TransferServices& transferServices() override { return transfer; }
    // The fake is its own assistant and remote desktop service through its base classes, so their
    // calls land in this object too.
    AssistantServices& assistantServices() override { return *this; }
    RemoteDesktopServices& remoteDesktopServices() override { return *this; }
    OssiaPolicyRecord storedPolicy() override { return OssiaPolicyRecord::disabled(); }
    std::optional<bool> desktopAnimations() override { return std::nullopt; }
    ProtectionServices& protection() override { return m_protection; }
    void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted) override
    {
        record([&](Calls& calls) { calls.desktopAnswers.append({ sessionID, accepted }); });
    }

private:
    // Each noted request passes through here, so the record is changed only under the lock.
    template <typename Change> void record(Change change)
    {
        QMutexLocker lock(&m_lock);
        change(m_calls);
    }

    // Mutable because script() and calls() are const and still have to lock.
    mutable QMutex m_lock;
    std::function<void()> m_towerOpened;
    Script m_script;
    Calls m_calls;
    // Atomic because the test's thread sets it and the thread that runs the stop clears it,
    // without the mutex.
    std::atomic<bool> m_holdDisconnect = false;
    // Starts without permits, so a held stop blocks until the test releases it.
    QSemaphore m_disconnectGate;
    std::atomic<bool> m_holdConnectionData = false;
    QSemaphore m_connectionDataGate;
    NoProtectionServices m_protection;
};

} // namespace zarvo::test
