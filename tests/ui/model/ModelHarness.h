#pragma once

#include "FakeAppServices.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoFoundation/Clock.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace zarvo::test {

// The wall clock where the test puts it, read from any thread, while it lives.
class MovableClock final
{
public:
    MovableClock()
    {
        Clock::setForTesting([this] { return now(); });
    }
    ~MovableClock() { Clock::setForTesting({}); }
    MovableClock(const MovableClock&) = delete;
    MovableClock& operator=(const MovableClock&) = delete;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(m_nowMs.load(), Qt::UTC); }
    void advance(std::chrono::milliseconds by) { m_nowMs += by.count(); }

    // A connected session whose start lies `ago` before now.
    VPNSession sessionConnectedFor(std::chrono::seconds ago) const
    {
        VPNSession session;
        session.phase = VPNPhase::connected;
        session.connectedSince = now().addSecs(-ago.count());
        return session;
    }

private:
    std::atomic<qint64> m_nowMs { 1'800'000'000'000 };
};

// A view-model on scripted services with short waits, and a record of which properties announced a change.
struct ModelHarness
{
    static AppModel::Timings quickTimings()
    {
        AppModel::Timings timings;
        timings.detailsAfterConnected = std::chrono::milliseconds(20);
        timings.towerWaitLimit = std::chrono::milliseconds(240);
        timings.towerWatch = std::chrono::milliseconds(20);
        return timings;
    }

    explicit ModelHarness(AppModel::Timings timings = quickTimings())
        : model(services, timings)
    {
        // Subscribed after the model: an event it has seen has reached the model before.
        trailing = EventBus::shared().subscribe([this](const AppEvent& event) {
            if (std::holds_alternative<AppEvents::authStarted>(event))
                ++markers;
        });
    }

    // Publishes the events and returns once the model has applied them and what it published meanwhile.
    void deliver(const QList<AppEvent>& events)
    {
        for (const AppEvent& event : events)
            EventBus::shared().publish(event);
        for (int round = 0; round < 2; ++round) {
            const int awaited = markers + 1;
            EventBus::shared().publish(AppEvents::authStarted {});
            ASSERT_TRUE(waitUntil([&] { return markers >= awaited; }));
        }
    }

    // Loads the start-up state and returns once the model has applied it.
    void loadStartupPayload()
    {
        bool loaded = false;
        model.loadStartupPayload([&loaded] { loaded = true; });
        ASSERT_TRUE(waitUntil([&loaded] { return loaded; }));
    }

    // Starts recording change signals of the model and its features' view-models, forgetting earlier ones.
    void record()
    {
        spies.clear();
        for (QObject* object : std::initializer_list<QObject*> { &model, &model.connection(), &model.session(),
                 &model.identity(), &model.tower(), &model.accounts(), &model.notifications(), &model.transfer(),
                 &model.assistant(), &model.remoteDesktop() }) {
            const QMetaObject* meta = object->metaObject();
            for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
                const QMetaProperty property = meta->property(index);
                spies[property.name()] = std::make_unique<QSignalSpy>(object, property.notifySignal());
            }
        }
    }

    std::set<std::string> changed() const
    {
        std::set<std::string> names;
        for (const auto& [name, spy] : spies) {
            if (spy->count() > 0)
                names.insert(name);
        }
        return names;
    }

    int changes(const std::string& property) const { return spies.at(property)->count(); }

    FakeAppServices services;
    AppModel model;
    EventBus::Subscription trailing;
    int markers = 0;
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
};

inline ProfileRecord profileAt(const QString& path, bool requiresMFA = false)
{
    ProfileRecord profile;
    profile.profile = QStringLiteral("Office");
    profile.path = path;
    profile.requiresMFA = requiresMFA;
    return profile;
}

inline AccountRecord account(const QString& email, const QString& company = QStringLiteral("acme"))
{
    AccountRecord record;
    record.email = email;
    record.companyName = company;
    record.deviceID = QStringLiteral("device-") + email;
    record.active = true;
    return record;
}

} // namespace zarvo::test
