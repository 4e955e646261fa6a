#include "ZarvoClient/UI/Components/BusyBar.h"

#include <QImage>

#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// A bar's first frame: the stripes at their starting place.
QImage firstFrame(QProgressBar& bar)
{
    bar.setTextVisible(false);
    bar.setFixedSize(120, bar.sizeHint().height());
    return bar.grab().toImage();
}

// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (const int shift : { 0, 8, 16, 24 })
                largest = std::max(
                    largest, std::abs(int((a.pixel(x, y) >> shift) & 0xff) - int((b.pixel(x, y) >> shift) & 0xff)));
    return largest;
}

} // namespace

// Looks as the style's own busy bar, in either direction (the style does not mirror it).
TEST(BusyBar, paintsTheStylesBusyBar)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QProgressBar styled;
        styled.setLayoutDirection(direction);
        styled.setRange(0, 0);
        BusyBar bar;
        bar.setLayoutDirection(direction);
        bar.setBusy(true);
        const QImage ours = firstFrame(bar);
        const QImage theStyles = firstFrame(styled);
        ASSERT_EQ(ours.size(), theStyles.size());
        // Painted a few rows at a time, an antialiased edge may round a level differently.
        EXPECT_LE(largestDifference(ours, theStyles), 2);
    }
}

TEST(BusyBar, animatesOnlyWhileBusyAndShown)
{
    BusyBar bar;
    const auto* frames = bar.findChild<QTimer*>();
    ASSERT_TRUE(frames);
    bar.setBusy(true);
    EXPECT_FALSE(frames->isActive()) << "not shown yet";
    bar.show();
    EXPECT_TRUE(frames->isActive());
    bar.setBusy(false);
    EXPECT_FALSE(frames->isActive());
    bar.setBusy(true);
    EXPECT_TRUE(frames->isActive());
    bar.hide();
    EXPECT_FALSE(frames->isActive());
}
