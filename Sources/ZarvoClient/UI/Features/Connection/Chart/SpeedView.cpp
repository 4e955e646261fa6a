#include "ZarvoClient/UI/Features/Connection/Chart/SpeedView.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace zarvo {

namespace {

constexpr int chartHeight = 260;
// Rates below a few bytes would give the axis marks that all read "0 B/s".
constexpr double smallestScale = 8;

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

class Swatch final : public QWidget
{
public:
    Swatch(const QColor& colour, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(10, 3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor m_colour;
};

// One legend entry; returns the label that shows the rate.
QLabel* addLegend(QHBoxLayout& row, const QColor& colour, const QString& label, const QString& name)
{
    auto* entry = new QWidget;
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new Swatch(colour, entry), 0, Qt::AlignVCenter);
    layout->addWidget(ViewParts::text(label, 10, Theme::textSecondary(), entry, name + QStringLiteral("Label")));
    QLabel* value = ViewParts::text({}, 10, Theme::textPrimary(), entry, name + QStringLiteral("Value"), QFont::Medium);
    QFont mono = value->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    value->setFont(mono);
    layout->addWidget(value);
    row.addWidget(entry);
    return value;
}

// The hour and minute as the locale writes them, without seconds.
QString hourMinuteFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return format;
}

} // namespace

SpeedView::SpeedView(QWidget* parent)
    : QWidget(parent)
    , m_picker(new QButtonGroup(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addStretch(1);

    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("rangePicker"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const SpeedRange range : allSpeedRanges) {
        auto* button = new QPushButton(speedRangeLabel(range), picker);
        button->setObjectName(QStringLiteral("rangeButton"));
        button->setCheckable(true);
        button->setChecked(range == m_range);
        button->setFont(Theme::font(10));
        m_picker->addButton(button, int(range));
        segments->addWidget(button);
    }
    m_picker->setExclusive(true);
    connect(m_picker, &QButtonGroup::idClicked, this, [this](int id) { setRange(SpeedRange(id)); });
    column->addWidget(picker);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    column->addWidget(body);

    m_emptyState = new QWidget(body);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setMinimumHeight(chartHeight);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(6);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("chart.xyaxis.line"), Theme::textTertiary(), 22, m_emptyState), 0,
        Qt::AlignHCenter);
    m_emptyText = ViewParts::text({}, 11, Theme::textSecondary(), m_emptyState, QStringLiteral("emptyText"));
    empty->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_body->addWidget(m_emptyState);

    m_chartState = new QWidget(body);
    auto* charted = new QVBoxLayout(m_chartState);
    charted->setContentsMargins(0, 0, 0, 0);
    charted->setSpacing(14);
    m_chartView = new QChartView(new QChart, m_chartState);
    m_chartView->setObjectName(QStringLiteral("speedChart"));
    m_chartView->setFixedHeight(chartHeight);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setStyleSheet(QStringLiteral("background: transparent"));
    QChart* chart = m_chartView->chart();
    chart->setBackgroundVisible(false);
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    charted->addWidget(m_chartView);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(14);
    legend->addStretch(1);
    m_downloadValue
        = addLegend(*legend, Theme::chartDownload(), QStringLiteral("Download"), QStringLiteral("download"));
    m_uploadValue = addLegend(*legend, Theme::chartUpload(), QStringLiteral("Upload"), QStringLiteral("upload"));
    legend->addStretch(1);
    charted->addLayout(legend);
    m_body->addWidget(m_chartState);

    redraw();
}

SpeedView::~SpeedView() = default;

void SpeedView::setSamples(const QList<TrafficSample>& samples)
{
    m_samples = samples;
    redraw();
}

void SpeedView::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    redraw();
}

void SpeedView::setRange(SpeedRange range)
{
    m_picker->button(int(range))->setChecked(true);
    if (m_range == range)
        return;
    m_range = range;
    redraw();
}

bool SpeedView::showsChart() const
{
    return m_body->currentWidget() == m_chartState;
}

QChart* SpeedView::chart() const
{
    return m_chartView->chart();
}

void SpeedView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        setRange(SpeedRange::lastMinute);
}

void SpeedView::redraw()
{
    const QList<TrafficSample> visible = shownSamples();
    if (visible.isEmpty()) {
        m_emptyText->setText(
            m_connected ? QStringLiteral("Waiting for traffic…") : QStringLiteral("Connect to see live throughput."));
        m_body->setCurrentWidget(m_emptyState);
        return;
    }
    drawChart(visible);
    m_downloadValue->setText(Format::rate(visible.last().downloadRate));
    m_uploadValue->setText(Format::rate(visible.last().uploadRate));
    m_body->setCurrentWidget(m_chartState);
}

void SpeedView::drawChart(const QList<TrafficSample>& visible)
{
    QChart* chart = m_chartView->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    auto* downloadEdge = new QLineSeries;
    auto* download = new QLineSeries;
    auto* upload = new QLineSeries;
    download->setName(QStringLiteral("Download"));
    upload->setName(QStringLiteral("Upload"));
    double highest = 0;
    for (const TrafficSample& sample : visible) {
        const auto x = qreal(sample.timestampMs);
        downloadEdge->append(x, sample.downloadRate);
        download->append(x, sample.downloadRate);
        upload->append(x, sample.uploadRate);
        highest = std::max({ highest, sample.downloadRate, sample.uploadRate });
    }
    auto* area = new QAreaSeries(downloadEdge);
    area->setName(QStringLiteral("Download"));
    area->setPen(Qt::NoPen);
    area->setBrush(withOpacity(Theme::chartDownload(), 0.25));
    download->setPen(QPen(Theme::chartDownload(), 1.5));
    upload->setPen(QPen(Theme::chartUpload(), 1.5));
    // One sample makes no line: its points show instead.
    download->setPointsVisible(visible.size() == 1);
    upload->setPointsVisible(visible.size() == 1);
    chart->addSeries(area);
    chart->addSeries(download);
    chart->addSeries(upload);

    auto* time = new QDateTimeAxis;
    time->setFormat(hourMinuteFormat());
    time->setTickCount(4);
    time->setLabelsFont(Theme::font(8));
    time->setLabelsColor(Theme::textSecondary());
    time->setGridLineColor(Theme::separator());
    const qint64 first = visible.first().timestampMs;
    const qint64 last = std::max(visible.last().timestampMs, first + 1000);
    time->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    chart->addAxis(time, Qt::AlignBottom);

    // The automatic scale, with the marks labelled as rates.
    QValueAxis scale;
    scale.setRange(0, std::max(highest, smallestScale));
    scale.applyNiceNumbers();
    auto* rates = new QCategoryAxis;
    rates->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    rates->setLabelsFont(Theme::font(8));
    rates->setLabelsColor(Theme::textSecondary());
    rates->setGridLineColor(Theme::separator());
    rates->setRange(scale.min(), scale.max());
    rates->setStartValue(scale.min());
    const int marks = std::max(scale.tickCount(), 2);
    for (int mark = 0; mark < marks; ++mark) {
        const double value = scale.min() + (scale.max() - scale.min()) * mark / (marks - 1);
        const QString label = Format::rate(value);
        if (!rates->categoriesLabels().contains(label))
            rates->append(label, value);
    }
    chart->addAxis(rates, Qt::AlignLeft);

    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(time);
        series->attachAxis(rates);
    }
}

} // namespace zarvo
