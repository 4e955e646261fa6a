#include "ZarvoClient/UI/Features/Connection/Chart/SpeedView.h"

#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include "ZarvoClient/UI/Features/Connection/Chart/SpeedPlot.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarvo {

namespace {

constexpr int chartHeight = 260;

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
    m_plot = new SpeedPlot(m_chartState);
    m_plot->setObjectName(QStringLiteral("speedChart"));
    m_plot->setFixedHeight(chartHeight);
    charted->addWidget(m_plot);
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

const SpeedPlot& SpeedView::plot() const
{
    return *m_plot;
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
    m_plot->setSamples(visible);
    m_downloadValue->setText(Format::rate(visible.last().downloadRate));
    m_uploadValue->setText(Format::rate(visible.last().uploadRate));
    m_body->setCurrentWidget(m_chartState);
}

} // namespace zarvo
