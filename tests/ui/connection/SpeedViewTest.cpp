/*
 * Feeds made-up traffic samples to the speed view and checks what it then shows: the empty text,
 * the legend's values, the axis labels, the pixels drawn and the span of samples the range picker
 * selects. The rates climb in a straight line to the figure a test asks for, so the newest sample
 * carries exactly that figure and the legend can be compared with it. Labels and buttons are found
 * by object name, so renaming them in the view breaks these tests.
 */
#include "Render.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedPlot.h"
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedView.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// One sample a second, oldest first. Each rate is the full rate times (index + 1) / count: with
// 120 samples and 2048, the first is about 17 and the last exactly 2048. The sample takes upload
// before download, the reverse of the parameters here.
QList<TrafficSample> samples(int count, double downloadRate, double uploadRate)
{
    QList<TrafficSample> list;
    // A fixed time, not the clock's: the sizes expected below hold on any day as long as the view
    // counts its range back from the newest sample.
    const qint64 start = 1'765'000'000'000;
    for (int index = 0; index < count; ++index)
        list.append({ QUuid::createUuid(), start + 1000 * index, uploadRate * (index + 1) / count,
            downloadRate * (index + 1) / count, 0, 0 });
    return list;
}

QString text(const SpeedView& view, const char* name)
{
    // A label that is not found yields a text no test expects, so the comparison fails and shows
    // it instead of the test crashing.
    const auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<missing>");
}

QAbstractButton* rangeButton(const SpeedView& view, const QString& label)
{
    // The range buttons share one object name; the caption tells them apart.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>(QStringLiteral("rangeButton"))) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

} // namespace

TEST(SpeedViewTest, render_withoutSamplesTheEmptyTextFollowsTheConnection)
{
    SpeedView view;
    view.resize(460, 400);
    EXPECT_FALSE(view.showsChart());
    EXPECT_EQ(text(view, "emptyText"), QStringLiteral("Connect to see live throughput."));
    view.setConnected(true);
    EXPECT_EQ(text(view, "emptyText"), QStringLiteral("Waiting for traffic…"));
    test::render(view, QStringLiteral("speed-waiting"));
}

TEST(SpeedViewTest, render_chartLegendAndRateLabels)
{
    SpeedView view;
    view.resize(460, 400);
    view.setConnected(true);
    view.setSamples(samples(120, 2048, 512));
    ASSERT_TRUE(view.showsChart());
    // A minute at one sample a second has 60 steps, and both ends count: seconds 59 to 119 of the
    // 120 samples, 61 in all.
    EXPECT_EQ(view.shownSamples().size(), 61);
    // The newest rates, not the totals.
    EXPECT_EQ(text(view, "downloadValue"), Format::rate(2048));
    EXPECT_EQ(text(view, "uploadValue"), Format::rate(512));
    EXPECT_EQ(text(view, "downloadLabel"), QStringLiteral("Download"));

    const QList<SpeedMark>& rates = view.plot().rateMarks();
    ASSERT_GE(rates.size(), 2);
    for (const SpeedMark& mark : rates) {
        EXPECT_EQ(Format::rate(mark.value), mark.label);
    }
    // The top mark must not lie below the highest rate, or the curve would leave the scale.
    EXPECT_GE(rates.last().value, 2048);

    const QImage image = test::render(view, QStringLiteral("speed-chart"));
    EXPECT_GT(test::countNear(image, image.rect(), Theme::chartDownload()), 100);
    EXPECT_GT(test::countNear(image, image.rect(), Theme::chartUpload()), 50);
}

TEST(SpeedViewTest, aSingleSampleStillDrawsTheChartAndTheLegend)
{
    SpeedView view;
    view.resize(460, 400);
    // With a count of 1 the single sample has the full rate. One point makes no line, yet it must
    // leave a visible trace.
    view.setSamples(samples(1, 4096, 0));
    ASSERT_TRUE(view.showsChart());
    EXPECT_EQ(text(view, "downloadValue"), Format::rate(4096));
    const QImage image = test::render(view, QStringLiteral("speed-one-sample"));
    EXPECT_GT(test::countNear(image, image.rect(), Theme::chartDownload()), 4);
}

TEST(SpeedViewTest, thePickerChoosesTheWindowAndLeavingThePanelResetsIt)
{
    // The parent is shown, so hiding and showing the view below really changes its visibility. It
    // also owns the view.
    QWidget carousel;
    auto* view = new SpeedView(&carousel);
    carousel.resize(460, 400);
    carousel.show();
    view->setSamples(samples(3600, 100, 10));
    EXPECT_EQ(view->shownSamples().size(), 61);

    QAbstractButton* hour = rangeButton(*view, QStringLiteral("Last hour"));
    ASSERT_NE(hour, nullptr);
    hour->click();
    EXPECT_EQ(view->range(), SpeedRange::lastHour);
    // 3600 samples span 3599 seconds, so the hour holds them all.
    EXPECT_EQ(view->shownSamples().size(), 3600);

    view->hide();
    view->show();
    EXPECT_EQ(view->range(), SpeedRange::lastMinute);
    EXPECT_TRUE(rangeButton(*view, QStringLiteral("Last minute"))->isChecked());
    EXPECT_EQ(view->shownSamples().size(), 61);
}
