/*
 * Checks the bus's delivery rules by recording what subscribers receive: events arrive on the GUI
 * thread, after publish has returned, in order, and only while the subscription lives. The cases
 * subscribe through record(), publish, and let the event loop run inside waitUntil until the
 * expected number has arrived. The bus is one object shared by the process, so each subscription
 * is held in a local variable and ends with its case at the latest.
 */
#include "ZarvoClient/Core/EventBus.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zarvo;

namespace {

// Everything one subscriber received, with the thread it ran on.
struct Received
{
    std::vector<AppEvent> events;
    std::vector<QThread*> threads;
};

// The callback keeps a reference to `received`, which must therefore outlive the returned
// subscription. Callers declare it first, as locals are destroyed in reverse order. The result has
// to be kept, because destroying it ends the subscription.
EventBus::Subscription record(Received& received)
{
    return EventBus::shared().subscribe([&received](const AppEvent& event) {
        received.events.push_back(event);
        received.threads.push_back(QThread::currentThread());
    });
}

// Puts the publisher in the upload total and the sequence number in the download total, so a
// received event tells which thread sent it and at which turn.
AppEvent traffic(qint64 publisher, qint64 sequence)
{
    return AppEvents::vpnTraffic { publisher, sequence, 0 };
}

} // namespace

TEST(EventBus, publishFromBackgroundThreads_eachThreadsOrderKeptAndDeliveredOnGuiThread)
{
    Received received;
    const auto subscription = record(received);
    constexpr int publishers = 4;
    constexpr int perPublisher = 200;
    std::vector<std::jthread> threads;
    for (int publisher = 0; publisher < publishers; ++publisher) {
        threads.emplace_back([publisher] {
            for (int sequence = 0; sequence < perPublisher; ++sequence)
                EventBus::shared().publish(traffic(publisher, sequence));
        });
    }
    // Destroying a jthread joins it, so all 800 events are published before the wait begins.
    threads.clear();
    ASSERT_TRUE(test::waitUntil([&] { return received.events.size() == publishers * perPublisher; }));

    // Events of different threads may mix, but those of one publisher must count up from 0 without
    // a gap: after its events 0 and 1, nextOf[2] is 2 and publisher 2's next event must carry 2.
    std::vector<qint64> nextOf(publishers, 0);
    for (const AppEvent& event : received.events) {
        const auto& sample = std::get<AppEvents::vpnTraffic>(event);
        EXPECT_EQ(sample.totalDownload, nextOf[sample.totalUpload]++) << "publisher " << sample.totalUpload;
    }
    for (QThread* thread : received.threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
}

TEST(EventBus, publishOnGuiThread_deliveredLaterNotInsidePublish)
{
    Received received;
    const auto subscription = record(received);
    EventBus::shared().publish(AppEvents::pageRefresh {});
    // The event loop hasn't run since publish, so an event here would mean that publish had called
    // the subscriber itself.
    EXPECT_TRUE(received.events.empty());
    EXPECT_TRUE(test::waitUntil([&] { return received.events.size() == 1; }));
}

TEST(EventBus, severalSubscribers_eachGetsEveryEventInOrder)
{
    Received first;
    Received second;
    const auto firstSubscription = record(first);
    const auto secondSubscription = record(second);
    EventBus::shared().publish(AppEvents::vpnStatus { VPNRuntimeStatus::connecting, false });
    EventBus::shared().publish(AppEvents::vpnStatus { VPNRuntimeStatus::connected, false });
    ASSERT_TRUE(test::waitUntil([&] { return first.events.size() == 2 && second.events.size() == 2; }));
    for (const Received* received : { &first, &second }) {
        EXPECT_EQ(std::get<AppEvents::vpnStatus>(received->events[0]).status, VPNRuntimeStatus::connecting);
        EXPECT_EQ(std::get<AppEvents::vpnStatus>(received->events[1]).status, VPNRuntimeStatus::connected);
    }
}

TEST(EventBus, eventsBeforeSubscribing_areLost)
{
    EventBus::shared().publish(AppEvents::newCertificate { "early.ovpn" });
    Received received;
    const auto subscription = record(received);
    EventBus::shared().publish(AppEvents::newCertificate { "late.ovpn" });
    ASSERT_TRUE(test::waitUntil([&] { return !received.events.empty(); }));
    // Another turn of the event loop gives a surplus event the chance to arrive before the count
    // is taken.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.events.size(), 1u);
    EXPECT_EQ(std::get<AppEvents::newCertificate>(received.events[0]).profile, "late.ovpn");
}

TEST(EventBus, cancelledOrDestroyedSubscription_getsNothingMoreEvenIfAlreadyPublished)
{
    Received cancelled;
    Received destroyed;
    Received staying;
    auto cancelledSubscription = record(cancelled);
    // Held by pointer, so that the case can end this subscription by destroying it while the other
    // one is ended by cancel().
    auto destroyedSubscription = std::make_unique<EventBus::Subscription>(record(destroyed));
    const auto stayingSubscription = record(staying);

    EventBus::shared().publish(AppEvents::transferAborted { "alice" });
    // The first event is published but not yet delivered when both subscriptions end, so it must
    // be held back at delivery, not at publishing.
    cancelledSubscription.cancel();
    destroyedSubscription.reset();
    EventBus::shared().publish(AppEvents::transferAborted { "bob" });

    // The surviving subscriber shows that delivery has taken place; without this wait the empty
    // lists below could simply mean that it was too early.
    ASSERT_TRUE(test::waitUntil([&] { return staying.events.size() == 2; }));
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_TRUE(destroyed.events.empty());
    EXPECT_FALSE(cancelledSubscription.isActive());
}
