#include "ZarvoClient/UI/Features/Connection/Chart/SpeedPlot.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zarvo {

namespace {

constexpr qreal tickLength = 5;
constexpr qreal labelGap = 3;
constexpr qreal lineWidth = 1.5;
constexpr qreal pointRadius = 2.5;
// Space kept clear around the axes and their labels.
constexpr qreal padding = 9;
// A window shorter than a second would squeeze the time marks onto one place.
constexpr qint64 shortestTimeSpanMs = 1000;

const QColor& axisColour()
{
    static const QColor colour = Theme::rgb(214, 214, 214);
    return colour;
}

} // namespace

SpeedPlot::SpeedPlot(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void SpeedPlot::setSamples(const QList<TrafficSample>& samples)
{
    m_samples = samples;
    double highest = 0;
    for (const TrafficSample& sample : samples)
        highest = std::max({ highest, sample.downloadRate, sample.uploadRate });
    m_rateMarks = zarvo::rateMarks(highest);
    if (samples.isEmpty()) {
        m_timeMarks.clear();
    } else {
        const qint64 first = samples.first().timestampMs;
        m_timeMarks = zarvo::timeMarks(first, std::max(samples.last().timestampMs, first + shortestTimeSpanMs));
    }
    update();
}

void SpeedPlot::paintEvent(QPaintEvent*)
{
    if (m_samples.isEmpty() || m_rateMarks.isEmpty() || m_timeMarks.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Theme::font(8);
    painter.setFont(font);
    const QFontMetricsF metrics(font);

    // The plot leaves room for the rate labels on the left, half a time label on the right and the time
    // labels below.
    qreal widestRate = 0;
    for (const SpeedMark& mark : m_rateMarks)
        widestRate = std::max(widestRate, metrics.horizontalAdvance(mark.label));
    const qreal lastTimeWidth = metrics.horizontalAdvance(m_timeMarks.last().label);
    const QRectF plot = QRectF(rect()).adjusted(padding + widestRate + labelGap + tickLength, metrics.height() / 2 + 3,
        -(padding + lastTimeWidth / 2), -(padding + tickLength + labelGap + metrics.height()));
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    const double firstTime = m_timeMarks.first().value;
    const double timeSpan = m_timeMarks.last().value - firstTime;
    const double rateTop = m_rateMarks.last().value;
    const auto xOf = [&](double time) { return plot.left() + (time - firstTime) / timeSpan * plot.width(); };
    const auto yOf = [&](double rate) { return plot.bottom() - rate / rateTop * plot.height(); };

    // Grid, axes, their marks and labels.
    painter.setPen(QPen(Theme::separator(), 1));
    for (const SpeedMark& mark : m_rateMarks)
        painter.drawLine(QPointF(plot.left(), yOf(mark.value)), QPointF(plot.right(), yOf(mark.value)));
    for (const SpeedMark& mark : m_timeMarks)
        painter.drawLine(QPointF(xOf(mark.value), plot.top()), QPointF(xOf(mark.value), plot.bottom()));
    painter.setPen(QPen(axisColour(), 1));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (const SpeedMark& mark : m_rateMarks)
        painter.drawLine(QPointF(plot.left() - tickLength, yOf(mark.value)), QPointF(plot.left(), yOf(mark.value)));
    for (const SpeedMark& mark : m_timeMarks)
        painter.drawLine(QPointF(xOf(mark.value), plot.bottom()), QPointF(xOf(mark.value), plot.bottom() + tickLength));
    painter.setPen(Theme::textSecondary());
    for (const SpeedMark& mark : m_rateMarks) {
        const QRectF box(padding, yOf(mark.value) - metrics.height() / 2, widestRate, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, mark.label);
    }
    for (const SpeedMark& mark : m_timeMarks) {
        const qreal width = metrics.horizontalAdvance(mark.label) + 2;
        const QRectF box(xOf(mark.value) - width / 2, plot.bottom() + tickLength + labelGap, width, metrics.height());
        painter.drawText(box, Qt::AlignCenter, mark.label);
    }

    // The rates: the area under the download line first, the lines over it.
    QPolygonF download;
    QPolygonF upload;
    for (const TrafficSample& sample : m_samples) {
        const qreal x = xOf(double(sample.timestampMs));
        download.append(QPointF(x, yOf(sample.downloadRate)));
        upload.append(QPointF(x, yOf(sample.uploadRate)));
    }
    painter.save();
    painter.setClipRect(plot.adjusted(-pointRadius, -pointRadius, pointRadius, pointRadius));
    if (m_samples.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::chartDownload());
        painter.drawEllipse(download.first(), pointRadius, pointRadius);
        painter.setBrush(Theme::chartUpload());
        painter.drawEllipse(upload.first(), pointRadius, pointRadius);
    } else {
        QPainterPath area;
        area.moveTo(download.first().x(), plot.bottom());
        area.lineTo(download.first());
        for (const QPointF& point : std::as_const(download))
            area.lineTo(point);
        area.lineTo(download.last().x(), plot.bottom());
        area.closeSubpath();
        QColor shade = Theme::chartDownload();
        shade.setAlphaF(shade.alphaF() * 0.25f);
        painter.fillPath(area, shade);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::chartDownload(), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(download);
        painter.setPen(QPen(Theme::chartUpload(), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(upload);
    }
    painter.restore();
}

} // namespace zarvo
