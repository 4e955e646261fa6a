#include "ZarvoClient/Backend/Connection/WakeRecovery.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/ModelWait.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

namespace {

constexpr qint64 intentAgeLimitSeconds = 72 * 3600;
constexpr std::chrono::seconds towerWaitLimit { 30 };
constexpr std::chrono::seconds settleWaitLimit { 15 };
constexpr std::chrono::seconds reconnectConfirmLimit { 15 };

QString dateText(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

bool isSettling(NEVPNStatus status)
{
    return status != NEVPNStatus::invalid && status != NEVPNStatus::disconnected;
}

} // namespace

void AppModel::observeSleepAndWake(SleepWatch& watch, ModelClock& clock)
{
    m_sleepWatch = &watch;
    m_clock = &clock;
    watch.setHandlers(
        [self = QPointer(this)] {
            if (self)
                self->willSleep();
        },
        [self = QPointer(this)] {
            if (!self)
                return;
            // A tunnel that was not stopped for the sleep is still held against the next one.
            self->holdSleepWhileConnected();
            self->recoverAfterWake();
        });
    QObject::connect(
        &m_connection, &ConnectionViewModel::connectionStateChanged, this, &AppModel::holdSleepWhileConnected);
    holdSleepWhileConnected();
}

void AppModel::holdSleepWhileConnected()
{
    // The stop before sleep lets the sleep go on itself, once the tunnel is down.
    if (!m_sleepWatch || m_stoppingForSleep)
        return;
    if (m_connection.connectionState() == ConnectionState::connected)
        m_sleepWatch->holdSleep();
    else
        m_sleepWatch->releaseSleep();
}

void AppModel::willSleep()
{
    const bool tunnelUp = m_connection.tunnelStatus() == NEVPNStatus::connected;
    // An intent remembered from an earlier sleep survives a sleep with the tunnel down.
    m_wasConnectedBeforeSleep = tunnelUp || m_wasConnectedBeforeSleep;
    Log::client(tunnelUp ? QStringLiteral("sleeping; tunnel was connected")
                         : QStringLiteral("sleeping; tunnel not connected now (remembered intent: ")
                + (m_wasConnectedBeforeSleep ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
    if (!m_wasConnectedBeforeSleep) {
        goToSleep(false);
        return;
    }
    // Stored before the sleep goes on, so a process that does not live to the wake leaves it to the next one.
    m_stoppingForSleep = tunnelUp;
    offMain(
        this, m_startupWork,
        [at = m_clock->now()] {
            Preferences::setSleepIntentRecordedAt(at);
            return true;
        },
        [this, tunnelUp](bool) { goToSleep(tunnelUp); });
}

void AppModel::goToSleep(bool tunnelUp)
{
    if (!tunnelUp) {
        m_sleepWatch->releaseSleep();
        return;
    }
    // openvpn does not come through a suspend in a usable state: stop it first, keeping the intent, so
    // the wake brings it back.
    m_stoppingForSleep = true;
    m_connection.stopThen([self = QPointer(this)](bool) {
        if (!self)
            return;
        self->m_stoppingForSleep = false;
        self->m_sleepWatch->releaseSleep();
    });
}

bool AppModel::storedIntentHolds(const std::optional<QDateTime>& recordedAt, const QDateTime& wokeAt)
{
    if (!recordedAt)
        return false;
    const qint64 age = recordedAt->secsTo(wokeAt);
    if (age >= 0 && age <= intentAgeLimitSeconds) {
        Log::client(QStringLiteral("woke; restoring intent recorded at ") + dateText(*recordedAt)
            + QStringLiteral(" (this process did not see the sleep)"));
        return true;
    }
    Log::client(QStringLiteral("woke; a stored intent from ") + dateText(*recordedAt)
        + QStringLiteral(" is too old to act on"));
    return false;
}

bool AppModel::intentWithdrawnSince(const QDateTime& wokeAt) const
{
    return m_intentWithdrawnAt && *m_intentWithdrawnAt >= wokeAt;
}

void AppModel::withdrawSleepIntent()
{
    m_wasConnectedBeforeSleep = false;
    m_startupWork.async([] { Preferences::setSleepIntentRecordedAt(std::nullopt); });
    m_intentWithdrawnAt = m_clock->now();
}

void AppModel::recoverAfterWake()
{
    const QDateTime wokeAt = m_clock->now();
    if (m_wasConnectedBeforeSleep) {
        waitForTowerAfterWake(wokeAt);
        return;
    }
    // An intent stored by a process that slept and did not see the wake is used once.
    offMain(
        this, m_startupWork,
        [] {
            const std::optional<QDateTime> recordedAt = Preferences::sleepIntentRecordedAt();
            if (recordedAt)
                Preferences::setSleepIntentRecordedAt(std::nullopt);
            return recordedAt;
        },
        [this, wokeAt](const std::optional<QDateTime>& recordedAt) {
            if (!storedIntentHolds(recordedAt, wokeAt)) {
                Log::client(QStringLiteral("woke; the VPN was not connected before sleep, leaving it alone"));
                return;
            }
            waitForTowerAfterWake(wokeAt);
        });
}

void AppModel::waitForTowerAfterWake(const QDateTime& wokeAt)
{
    if (m_tower.isTowerUp()) {
        afterTowerWait(wokeAt);
        return;
    }
    // The recovery decides whether or not the channel came up; the person's disconnect ends the wait too.
    ModelWait& wait = ModelWait::start(*this, *m_clock, towerWaitLimit, [this, wokeAt] { afterTowerWait(wokeAt); });
    const auto over = [this, wait = &wait, wokeAt] {
        wait->end();
        afterTowerWait(wokeAt);
    };
    wait.follow(m_tower, &TowerViewModel::towerOpened, over);
    wait.follow(m_connection, &ConnectionViewModel::disconnectRequested, over);
}

void AppModel::afterTowerWait(const QDateTime& wokeAt)
{
    if (intentWithdrawnSince(wokeAt)) {
        Log::client(QStringLiteral("woke; abandoning the recovery — you disconnected while it waited for the tower"));
        return;
    }
    if (!isSettling(m_connection.tunnelStatus())) {
        decideAfterWake(wokeAt, true);
        return;
    }
    settleAfterWake(wokeAt);
}

void AppModel::settleAfterWake(const QDateTime& wokeAt)
{
    // A tunnel that claims to be up through the whole limit survived the sleep.
    ModelWait& wait = ModelWait::start(
        *this, *m_clock, settleWaitLimit, [this, wokeAt] { afterSettling(wokeAt, m_connection.tunnelStatus()); });
    wait.follow(
        m_connection, &ConnectionViewModel::tunnelStatusReported, [this, wait = &wait, wokeAt](NEVPNStatus status) {
            if (isSettling(status) && !intentWithdrawnSince(wokeAt))
                return;
            wait->end();
            afterSettling(wokeAt, status);
        });
    wait.follow(m_connection, &ConnectionViewModel::disconnectRequested, [this, wait = &wait, wokeAt] {
        wait->end();
        afterSettling(wokeAt, m_connection.tunnelStatus());
    });
}

void AppModel::afterSettling(const QDateTime& wokeAt, NEVPNStatus status)
{
    if (intentWithdrawnSince(wokeAt)) {
        Log::client(QStringLiteral("woke; abandoning the recovery — you disconnected while it was settling"));
        return;
    }
    if (!isSettling(status)) {
        Log::client(QStringLiteral("woke; the tunnel reported connected and then dropped — treating it as down"));
        decideAfterWake(wokeAt, true);
        return;
    }
    decideAfterWake(wokeAt, false);
}

void AppModel::decideAfterWake(const QDateTime& wokeAt, bool tunnelIsDown)
{
    if (intentWithdrawnSince(wokeAt)) {
        Log::client(QStringLiteral("woke; abandoning the recovery — you disconnected before it acted"));
        return;
    }
    const std::optional<ProfileRecord>& profile = m_accounts.selectedProfile();
    const bool needsCode = profile && profile->requiresMFA;
    // The account is read from its file, off the GUI thread.
    offMain(
        this, m_startupWork,
        [tunnelIsDown, needsCode, towerUp = m_tower.isTowerUp()] {
            return WakeRecovery::decide(
                WakeRecovery::currentConditions(true, tunnelIsDown, needsCode, [towerUp] { return towerUp; }));
        },
        [this, wokeAt](const WakeRecovery::Decision& decision) { actAfterWake(wokeAt, decision); });
}

void AppModel::actAfterWake(const QDateTime& wokeAt, const WakeRecovery::Decision& decision)
{
    if (intentWithdrawnSince(wokeAt)) {
        Log::client(QStringLiteral("woke; abandoning the recovery — you disconnected before it acted"));
        return;
    }
    if (const auto* skip = std::get_if<WakeRecovery::Skip>(&decision)) {
        Log::client(QStringLiteral("woke; not reconnecting — ") + skip->reason + QStringLiteral(" (intent kept)"));
        return;
    }
    if (const auto* blocked = std::get_if<WakeRecovery::Blocked>(&decision)) {
        Log::client(QStringLiteral("woke; forcing disconnect — ") + blocked->reason);
        withdrawSleepIntent();
        m_connection.stopInBackground();
        notifyAfterWake(Severity::warning,
            QStringLiteral("The VPN did not reconnect after your computer woke up: ") + blocked->reason
                + QStringLiteral("."),
            true);
        return;
    }
    Log::client(QStringLiteral("woke; reconnecting the tunnel"));
    withdrawSleepIntent();
    reconnectAfterWake();
}

void AppModel::reconnectAfterWake()
{
    if (!m_accounts.selectedProfile()) {
        Log::client(QStringLiteral("woke; no selected profile to reconnect"));
        return;
    }
    m_connection.reconnect(*m_accounts.selectedProfile(),
        [self = QPointer(this)](const std::expected<void, BackendConnectError>& started) {
            if (!self)
                return;
            if (!started) {
                const QString reason = started.error().description();
                Log::error(QStringLiteral("woke; reconnect failed: ") + reason);
                self->notifyAfterWake(Severity::warning,
                    QStringLiteral("The VPN could not reconnect after your computer woke up: ") + reason, true);
                return;
            }
            self->confirmReconnect();
        });
}

void AppModel::confirmReconnect()
{
    if (m_connection.tunnelStatus() == NEVPNStatus::connected) {
        reconnectConfirmed();
        return;
    }
    ModelWait& wait = ModelWait::start(*this, *m_clock, reconnectConfirmLimit, [this] {
        Log::error(QStringLiteral("woke; reconnect was accepted but the tunnel did not come up"));
        notifyAfterWake(Severity::warning,
            QStringLiteral("The VPN did not come back after your computer woke up. Connect again to retry."), true);
    });
    wait.follow(m_connection, &ConnectionViewModel::tunnelStatusReported, [this, wait = &wait](NEVPNStatus status) {
        if (status != NEVPNStatus::connected)
            return;
        wait->end();
        reconnectConfirmed();
    });
}

void AppModel::reconnectConfirmed()
{
    Log::client(QStringLiteral("woke; reconnect confirmed — the tunnel is up"));
    notifyAfterWake(Severity::success, QStringLiteral("Your computer woke from sleep and the VPN reconnected."));
}

void AppModel::notifyAfterWake(Severity severity, const QString& message, bool raiseBanner)
{
    // The store writes its file and reads the banner preference.
    m_startupWork.async(
        [severity, message, raiseBanner] { NotificationStore::shared().notify(severity, message, raiseBanner); });
}

} // namespace zarvo
