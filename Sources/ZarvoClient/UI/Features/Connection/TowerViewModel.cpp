#include "ZarvoClient/UI/Features/Connection/TowerViewModel.h"

#include <QPointer>

namespace zarvo {

TowerViewModel::TowerViewModel(ConnectionServices& services, ConnectionTimings timings, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_timings(timings)
{
    m_towerTimer.setInterval(m_timings.towerWatch);
    QObject::connect(&m_towerTimer, &QTimer::timeout, this,
        [this] { update(m_towerConnected, m_services.isTowerConnected(), &TowerViewModel::towerConnectedChanged); });
    m_towerWait.setSingleShot(true);
    m_towerWait.setInterval(m_timings.towerWaitLimit);
    QObject::connect(&m_towerWait, &QTimer::timeout, this, &TowerViewModel::clearTowerWait);
    m_services.observeTowerOpened([self = QPointer(this)] {
        if (!self)
            return;
        if (self->m_isWaitingForTower)
            self->clearTowerWait();
        emit self->towerOpened();
    });
}

TowerViewModel::~TowerViewModel() = default;

bool TowerViewModel::isTowerUp() const
{
    return m_services.isTowerConnected();
}

void TowerViewModel::waitForTower(std::function<void()> done)
{
    if (m_towerWaitDone) {
        m_towerWaitDone = [first = std::move(m_towerWaitDone), done = std::move(done)] {
            first();
            if (done)
                done();
        };
        return;
    }
    m_towerWaitDone = done ? std::move(done) : [] {};
    if (m_services.isTowerConnected()) {
        clearTowerWait();
        return;
    }
    update(m_isWaitingForTower, true, &TowerViewModel::isWaitingForTowerChanged);
    m_towerWait.start();
}

void TowerViewModel::clearTowerWait()
{
    m_towerWait.stop();
    update(m_isWaitingForTower, false, &TowerViewModel::isWaitingForTowerChanged);
    update(m_towerConnected, m_services.isTowerConnected(), &TowerViewModel::towerConnectedChanged);
    if (auto done = std::exchange(m_towerWaitDone, {}))
        done();
}

void TowerViewModel::startTowerWatch()
{
    update(m_towerConnected, m_services.isTowerConnected(), &TowerViewModel::towerConnectedChanged);
    m_towerTimer.start();
}

void TowerViewModel::stopTowerWatch()
{
    m_towerTimer.stop();
}

} // namespace zarvo
