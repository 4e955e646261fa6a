#pragma once

#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionTimings.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zarvo {

// The management channel ("tower") as the app shows it: whether it is up, and the wait for it on entering
// the app. Lives on the GUI thread; each change signal fires only when its value changed and carries it.
class TowerViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TowerViewModel)

    Q_PROPERTY(bool isWaitingForTower READ isWaitingForTower NOTIFY isWaitingForTowerChanged)
    Q_PROPERTY(bool towerConnected READ towerConnected NOTIFY towerConnectedChanged)

public:
    // `services` must outlive the view-model.
    TowerViewModel(ConnectionServices& services, ConnectionTimings timings, QObject* parent = nullptr);
    ~TowerViewModel() override;

    bool isWaitingForTower() const { return m_isWaitingForTower; }
    bool towerConnected() const { return m_towerConnected; }
    // The channel's state as the services know it now.
    bool isTowerUp() const;

    // Waits (at most the timings' limit) for the management channel, then calls `done`. A call while a wait
    // runs ends with it. Nothing runs meanwhile: the channel's handshake or the limit ends the wait.
    void waitForTower(std::function<void()> done);
    void startTowerWatch();
    // towerConnected keeps its last value until the watch starts again.
    void stopTowerWatch();

signals:
    void isWaitingForTowerChanged(bool waiting);
    void towerConnectedChanged(bool connected);
    // The management channel completed a handshake (after a wait for it has ended).
    void towerOpened();

private:
    template <typename T, typename Signal> void update(T& field, const T& value, Signal changed)
    {
        updateProperty(*this, field, value, changed);
    }

    void clearTowerWait();

    ConnectionServices& m_services;
    const ConnectionTimings m_timings;
    bool m_isWaitingForTower = false;
    bool m_towerConnected = true;
    QTimer m_towerTimer;
    QTimer m_towerWait;
    std::function<void()> m_towerWaitDone;
};

} // namespace zarvo
