#include "ZarvoFoundation/SerialQueue.h"
#include "TestSupport.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/SerialQueueSet.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace zarvo;

TEST(SerialQueue, jobsRunOneAtATimeInOrder)
{
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    {
        SerialQueue queue("test-queue");
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                if (++running > 1)
                    overlapped = true;
                order.push_back(i);
                --running;
            });
        queue.drain();
        EXPECT_EQ(order.size(), 100u);
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialQueue, destruction_runsQueuedJobsFirst)
{
    std::atomic<int> done = 0;
    {
        SerialQueue queue("test-queue");
        for (int i = 0; i < 10; ++i)
            queue.async([&] {
                QThread::msleep(1);
                ++done;
            });
    }
    EXPECT_EQ(done, 10);
}

// A worker's thread-local objects may use what owns the queue (a library's scanner): the queue ends, and a wait for
// it to go idle returns, only after they have, although the worker left long before.
TEST(SerialQueue, destructionAndIdleWait_waitForTheWorkersThreadLocals)
{
    struct EndsOnRelease
    {
        std::shared_future<void> released;
        std::atomic<bool>& ended;
        ~EndsOnRelease()
        {
            released.wait();
            ended = true;
        }
    };
    const std::pair<const char*, std::function<void(std::unique_ptr<SerialQueue>&)>> ways[] = {
        { "destruction", [](std::unique_ptr<SerialQueue>& queue) { queue.reset(); } },
        { "waitUntilIdle", [](std::unique_ptr<SerialQueue>& queue) { queue->waitUntilIdle(); } },
    };
    for (const auto& [name, wait] : ways) {
        SCOPED_TRACE(name);
        std::promise<void> release;
        std::atomic<bool> ended = false;
        auto queue = std::make_unique<SerialQueue>("zq-end-test");
        queue->sync([&, released = release.get_future().share()] {
            thread_local EndsOnRelease endsOnRelease { released, ended };
        });
        std::atomic<bool> waited = false;
        bool endedWhenWaited = false;
        std::thread waiting([&] {
            wait(queue);
            endedWhenWaited = ended;
            waited = true;
        });
        // A wait that does not wait for the worker's end returns meanwhile, before the destructor is let go.
        test::waitUntil([&] { return waited.load(); }, std::chrono::milliseconds(300));
        release.set_value();
        waiting.join();
        EXPECT_TRUE(endedWhenWaited);
    }
}

// The queue owns its workers: one that has left is joined before the next one runs a job, so the thread-local
// objects of one worker are gone before the next job starts, as its jobs never overlap.
TEST(SerialQueue, aWorkerThatLeftIsJoinedBeforeTheNextJob)
{
    struct EndsOnRelease
    {
        std::shared_future<void> released;
        std::atomic<bool>& ending;
        std::atomic<bool>& ended;
        ~EndsOnRelease()
        {
            ending = true;
            released.wait();
            ended = true;
        }
    };
    std::promise<void> release;
    std::atomic<bool> ending = false;
    std::atomic<bool> ended = false;
    SerialQueue queue("zq-join-test");
    queue.sync([&, released = release.get_future().share()] {
        thread_local EndsOnRelease endsOnRelease { released, ending, ended };
    });
    // The worker has left its queue and is ending.
    ASSERT_TRUE(test::waitUntil([&] { return ending.load(); }));
    const auto threads
        = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const QStringList before = threads();
    std::atomic<bool> nextRan = false;
    std::atomic<bool> endedBeforeNext = false;
    queue.async([&] {
        endedBeforeNext = ended.load();
        nextRan = true;
    });
    // The next worker is there and asleep, waiting for the one that left; or (the fault) it already ran the job.
    const auto aNewThreadSleeps = [&] {
        for (const QString& thread : threads()) {
            const QByteArray stat = test::fileContents(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
            if (!before.contains(thread) && stat.mid(stat.lastIndexOf(')') + 2, 1) == "S")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil([&] { return nextRan.load() || aNewThreadSleeps(); }));
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return nextRan.load(); }));
    EXPECT_TRUE(endedBeforeNext);
}

// A queue may go as soon as its last job has run: nothing touches it once its destructor has returned (the
// sanitizer build sees any late touch).
TEST(SerialQueue, destruction_rightAfterTheLastJob)
{
    std::atomic<int> done = 0;
    for (int round = 0; round < 200; ++round) {
        SerialQueue queue("test-queue");
        queue.async([&] { ++done; });
    }
    EXPECT_EQ(done, 200);
}

// An idle queue holds no thread; the next job brings one back.
TEST(SerialQueue, workerExistsOnlyWhileThereIsWork)
{
    const QString name = QStringLiteral("zq-idle-test");
    SerialQueue queue(name.toStdString());
    EXPECT_EQ(test::threadsNamed(name), 0);
    std::promise<void> release;
    std::atomic<bool> ranOnQueue = false;
    queue.async([&, released = release.get_future().share()] {
        ranOnQueue = queue.isCurrent();
        released.wait();
    });
    ASSERT_TRUE(test::waitUntil([&] { return ranOnQueue.load(); }));
    EXPECT_EQ(test::threadsNamed(name), 1);
    EXPECT_FALSE(queue.isCurrent());
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return test::threadsNamed(name) == 0; }));

    for (int round = 0; round < 3; ++round) {
        bool current = false;
        queue.sync([&] { current = queue.isCurrent(); });
        EXPECT_TRUE(current);
    }
}

TEST(MainThread, runOnMainThread_fromWorker_runsOnGuiThread)
{
    QThread* ranOn = nullptr;
    SerialQueue queue("test-queue");
    queue.async([&] { runOnMainThread([&] { ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(test::waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

// Jobs wait in one line for the first queue to come free: with every queue busy, the next job runs as soon as a
// short one ends, not behind a long one.
TEST(SerialQueueSet, theNextJobTakesTheFirstQueueToComeFree)
{
    std::promise<void> releaseLong;
    std::promise<void> releaseShort;
    std::promise<void> nextRan;
    std::atomic<int> started = 0;
    {
        SerialQueueSet set("test-set", 2);
        set.async([&, released = releaseLong.get_future().share()] {
            ++started;
            released.wait();
        });
        set.async([&, released = releaseShort.get_future().share()] {
            ++started;
            released.wait();
        });
        EXPECT_TRUE(test::waitUntil([&] { return started == 2; }));
        set.async([&] { nextRan.set_value(); });
        releaseShort.set_value();
        EXPECT_EQ(nextRan.get_future().wait_for(test::waitCeiling), std::future_status::ready);
        releaseLong.set_value();
    }
}

// A queue that ran dry keeps its thread for the linger, so the next job of a stream runs on it, then lets it go.
TEST(SerialQueueSet, aQueueThatRanDryKeepsItsThreadForTheLingerOnly)
{
    const QString lane = QStringLiteral("zqs-linger-1");
    SerialQueueSet set("zqs-linger", 1, std::chrono::seconds(2));
    std::promise<std::thread::id> first;
    set.async([&] { first.set_value(std::this_thread::get_id()); });
    const std::thread::id firstThread = first.get_future().get();
    std::promise<std::thread::id> second;
    set.async([&] { second.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(second.get_future().get(), firstThread);
    EXPECT_TRUE(test::waitUntil([&] { return test::threadsNamed(lane) == 0; }));
}

// A job goes to an idle queue while another queue is held, and no more than the set's size run at once.
TEST(SerialQueueSet, aHeldQueueDoesNotHoldTheOthersAndTheSetBoundsTheJobsRunning)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running = 0;
    std::atomic<int> mostRunning = 0;
    std::atomic<int> done = 0;
    std::promise<void> secondRan;
    {
        SerialQueueSet set("test-set", 2);
        set.async([&] {
            ++running;
            released.wait();
            --running;
            ++done;
        });
        set.async([&] { secondRan.set_value(); });
        EXPECT_EQ(secondRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        for (int i = 0; i < 20; ++i)
            set.async([&] {
                const int now = ++running;
                mostRunning = std::max(mostRunning.load(), now);
                --running;
                ++done;
            });
        release.set_value();
    }
    EXPECT_EQ(done, 21);
    EXPECT_LE(mostRunning, 2);
}
