#pragma once

#include "ZarvoClient/UI/Features/Connection/Chart/SpeedScale.h"
#include "ZarvoClient/UI/Features/Connection/TrafficSample.h"

#include <QList>
#include <QWidget>

namespace zarvo {

// The throughput chart itself, painted: the download rate as a line over a shaded area, the upload rate as a
// line, against a rate axis on the left and a time axis below, with a grid at the marks. A single sample shows
// as points.
class SpeedPlot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedPlot)

public:
    explicit SpeedPlot(QWidget* parent = nullptr);

    // The samples to draw, oldest first.
    void setSamples(const QList<TrafficSample>& samples);
    const QList<SpeedMark>& rateMarks() const { return m_rateMarks; }
    const QList<SpeedMark>& timeMarks() const { return m_timeMarks; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TrafficSample> m_samples;
    QList<SpeedMark> m_rateMarks;
    QList<SpeedMark> m_timeMarks;
};

} // namespace zarvo
