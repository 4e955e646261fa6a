#include "ZarvoFoundation/PollLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fcntl.h>
#include <string>

namespace zarvo::test {
namespace {

class TestPipe final
{
public:
    TestPipe() { EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0); }
    ~TestPipe()
    {
        closeRead();
        closeWrite();
    }
    void write(const std::string& text) { ASSERT_EQ(::write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }
    int readEnd() const { return ends[0]; }

private:
    void closeEnd(int index)
    {
        if (ends[index] >= 0)
            ::close(ends[index]);
        ends[index] = -1;
    }

public:
    std::array<int, 2> ends { -1, -1 };
};

// Reads what the pipe holds into `into`; false at its end.
PollLoop::Ready reader(int descriptor, std::string& into)
{
    return [descriptor, &into](short) {
        std::array<char, 64> buffer {};
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count <= 0)
            return false;
        into.append(buffer.data(), size_t(count));
        return true;
    };
}

// How the loop comes to an end, one way per row; each row waits for the loop's own end, never the clock.
TEST(PollLoop, endsOnceNothingIsLeftOrWhenAskedTo)
{
    enum class End { writersClosed, callbackQuits, timerChain, descriptorClosedUnderIt };
    struct Case
    {
        const char* name;
        End end;
        std::string expected;
    };
    const Case cases[] = {
        { "every writer closed", End::writersClosed, "firstsecond" },
        { "a callback quits", End::callbackQuits, "first" },
        { "timers re-armed from their callback", End::timerChain, "123" },
        { "a descriptor closed under it is dropped", End::descriptorClosedUnderIt, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPipe one;
        TestPipe two;
        std::string seen;
        PollLoop loop;
        std::function<void()> tick;
        switch (c.end) {
        case End::writersClosed:
            loop.watch(one.readEnd(), POLLIN, reader(one.readEnd(), seen));
            loop.watch(two.readEnd(), POLLIN, reader(two.readEnd(), seen));
            one.write("first");
            one.closeWrite();
            break;
        case End::callbackQuits:
            loop.watch(one.readEnd(), POLLIN, [&](short revents) {
                reader(one.readEnd(), seen)(revents);
                loop.quit();
                return true;
            });
            one.write("first");
            break;
        case End::timerChain:
            tick = [&] {
                seen += std::to_string(seen.size() + 1);
                if (seen.size() < 3)
                    loop.setTimer(PollLoop::Clock::now(), tick);
            };
            loop.setTimer(PollLoop::Clock::now() + std::chrono::milliseconds(20), tick);
            break;
        case End::descriptorClosedUnderIt:
            loop.watch(one.readEnd(), POLLIN, reader(one.readEnd(), seen));
            one.closeRead();
            break;
        }
        ASSERT_TRUE(loop.start(QStringLiteral("test loop")));
        if (c.end == End::writersClosed) {
            // Written only once the loop runs, so the second callback really is handed readiness later.
            two.write("second");
            two.closeWrite();
        }
        loop.wait();
        EXPECT_EQ(seen, c.expected);
    }
}

// stop() wakes a loop that waits on a silent descriptor; nothing is called after it returned.
TEST(PollLoop, stop_wakesAnIdleLoopAndJoinsIt)
{
    TestPipe silent;
    std::atomic<int> calls { 0 };
    PollLoop loop;
    loop.watch(silent.readEnd(), POLLIN, [&](short) {
        ++calls;
        return true;
    });
    loop.setTimer(PollLoop::Clock::now() + std::chrono::hours(1000), [&] { ++calls; });
    ASSERT_TRUE(loop.start(QStringLiteral("idle loop")));
    loop.stop();
    silent.write("late");
    loop.stop();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace zarvo::test
