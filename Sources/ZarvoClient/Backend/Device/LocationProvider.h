#pragma once

#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoPlatform/SettingsPanes.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace zarvo {

class Notifier;

// The machine's location for the device-details report, from GeoClue2 on the system bus, asked for at city
// accuracy (about a kilometre). Runs only while statistics sharing and "stats.location" are both on and
// GeoClue has let the client start. GeoClue decides per start, asking its agent (the desktop's prompt and
// stored permission): a start it allows is the grant, a start it refuses the denial. Every public call may
// come from any thread; the bus work happens on the GUI thread.
class LocationProvider final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocationProvider)

public:
    // Ordered as the platform numbers them; only authorizedAlways counts as authorised.
    enum class Authorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };
    Q_ENUM(Authorization)

    struct Coordinates
    {
        QString latitude;
        QString longitude;
    };

    // desktopID: the client's desktop-file id, by which GeoClue and its agent know the application.
    // openPane: opens a settings pane; the desktop's settings unless a test replaces it.
    // notifier: where the warnings about location being off go.
    explicit LocationProvider(Notifier& notifier, QString desktopID = QStringLiteral("com.tessarivane.vpn.client"),
        std::function<void(SettingsPane)> openPane = &SettingsPanes::open);
    ~LocationProvider() override;

    // Starts updates when both switches are on and GeoClue has allowed the client.
    void startIfPermitted();
    // Asks GeoClue (and through it the user) to let the client locate; returns at once. Warns the user when
    // location is off for the machine or refused for the client. Does nothing with a switch off.
    void requestAuthorization();
    // Stops updates and forgets the fix.
    void stop();
    // The last fix as shortest decimal texts, or two empty texts. With no fix, restarts updates when allowed
    // and both switches are on; never waits for a fix.
    Coordinates coordinates();

    Authorization authorization() const { return m_authorization.load(); }

signals:
    void locationUpdated();

private slots:
    void onLocationUpdated(const QDBusMessage& message);

private:
    struct Fix
    {
        double latitude = 0;
        double longitude = 0;
    };

    static bool switchesOn();
    void requestNow();
    void startNow();
    void stopNow();
    void withClient(std::function<void()> next);
    void callStart();
    void readFix(const QString& locationPath, std::uint64_t token);
    void setAuthorization(Authorization authorization);
    void onStartFailed(const QString& errorName, const QString& errorText);
    void warnOff();

    const QString m_desktopID;
    const std::function<void(SettingsPane)> m_openPane;
    Notifier& m_notifier;
    std::atomic<Authorization> m_authorization { Authorization::notDetermined };
    // GUI thread only.
    QString m_clientPath;
    bool m_starting = false;
    bool m_running = false;
    GenerationGate m_fixGate; // a stop makes fixes still on their way stale
    std::mutex m_lock; // guards m_lastFix
    std::optional<Fix> m_lastFix;
};

} // namespace zarvo
