/*
 * Checks that jobs handed to AfterFirstFrame are held back until the window has painted, or until
 * the longest wait is over when nothing paints. Both widgets set the same painted flag from their
 * paint events, and each job records its number with the flag's value at the moment it runs. The
 * recorded pairs therefore show the order of the jobs as well as whether a frame came first.
 */
#include "ZarvoClient/UI/Shell/AfterFirstFrame.h"
#include "TestSupport.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A window that notes whether it (or the content over it) has painted when each job runs.
class PaintedWindow final : public QWidget
{
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
        painted = true;
    }
};

// Content that paints every pixel of the window, so the window itself gets no paint.
class OpaqueContent final : public QWidget
{
public:
    explicit OpaqueContent(PaintedWindow& window)
        : QWidget(&window)
        , m_window(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(window.rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::darkBlue);
        m_window.painted = true;
    }

private:
    PaintedWindow& m_window;
};

} // namespace

TEST(AfterFirstFrame, holds_the_work_until_the_window_painted_or_at_most_its_wait)
{
    const struct
    {
        const char* name;
        bool shown;
        bool opaqueContent;
        // At 24h the wait cannot be what releases the jobs during a test run; at 1ms, with the
        // window never shown, it is the only thing left that can.
        std::chrono::milliseconds longest;
    } cases[] = {
        { "a shown window: after its first frame, long before the wait", true, false, 24h },
        { "a shown window under opaque content: after the content's first frame", true, true, 24h },
        { "a window never shown: after the wait", false, false, 1ms },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedWindow window;
        window.resize(120, 80);
        if (c.opaqueContent)
            new OpaqueContent(window);
        auto* later = new zarvo::AfterFirstFrame(window, c.longest);
        std::vector<std::pair<int, bool>> ran;
        later->add([&] { ran.emplace_back(1, window.painted); });
        later->add([&] { ran.emplace_back(2, window.painted); });
        EXPECT_TRUE(ran.empty());
        if (c.shown)
            window.show();
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return ran.size() == 2; }));
        // The window that is never shown does not paint, so its jobs must record {1, false} and
        // {2, false}; a shown one must give {1, true} and {2, true}.
        const std::vector<std::pair<int, bool>> inOrder { { 1, c.shown }, { 2, c.shown } };
        EXPECT_EQ(ran, inOrder);
        // Work added once the frame is out runs at once.
        later->add([&] { ran.emplace_back(3, window.painted); });
        EXPECT_EQ(ran.size(), 3U);
    }
}
