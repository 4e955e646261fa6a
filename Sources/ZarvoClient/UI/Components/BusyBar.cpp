#include "ZarvoClient/UI/Components/BusyBar.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QTimer>

namespace zarvo {

namespace {

// The stripes move a pixel every 1/30 s and repeat every 22 pixels, as the style moves its own.
constexpr int stepsPerSecond = 30;
constexpr int stripePitch = 22;
constexpr qreal stripeWidth = 9;
// Few enough rows that one stripe's antialiased fill stays below the spans Qt hands to another thread.
constexpr int bandRows = 6;
// Narrow enough that an antialiased outline across it stays below them too.
constexpr int stripColumns = 24;

} // namespace

BusyBar::BusyBar(QWidget* parent)
    : QProgressBar(parent)
    , m_frames(new QTimer(this))
{
    m_frames->setInterval(1000 / stepsPerSecond);
    connect(m_frames, &QTimer::timeout, this, [this] {
        if (int(m_since.elapsed() * stepsPerSecond / 1000) % stripePitch != m_shownStep)
            update();
    });
}

void BusyBar::setBusy(bool busy)
{
    setRange(0, busy ? 0 : 1);
    followBusy();
}

bool BusyBar::event(QEvent* event)
{
    const bool handled = QProgressBar::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        followBusy();
    return handled;
}

void BusyBar::followBusy()
{
    const bool animates = isBusy() && isVisible();
    if (animates == m_frames->isActive())
        return;
    if (animates) {
        m_since.start();
        m_frames->start();
    } else {
        m_frames->stop();
    }
}

void BusyBar::paintEvent(QPaintEvent* event)
{
    if (!isBusy()) {
        QProgressBar::paintEvent(event);
        return;
    }
    // One step for every column of the frame, so the stripes line up across them.
    m_shownStep = int(m_since.isValid() ? m_since.elapsed() * stepsPerSecond / 1000 : 0) % stripePitch;
    // A column at a time: the style's antialiased outlines and lines run the bar's whole width otherwise.
    for (int left = 0; left < width(); left += stripColumns) {
        QPainter painter(this);
        painter.setClipRect(QRect(left, 0, stripColumns, height()));
        paintBusy(painter);
    }
}

void BusyBar::paintBusy(QPainter& painter)
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    option.rect = style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(contents.topLeft() + QPointF(0.5, 0.5));
    const QRect bar(0, 0, contents.width() - 1, contents.height() - 1);
    const QColor highlight = option.palette.color(QPalette::Highlight);
    const QColor fillEdge = highlight.darker(140);
    const QColor windowEdge = option.palette.color(QPalette::Window).darker(140);
    QLinearGradient fill(0, 0, 0, contents.height() - 1);
    fill.setColorAt(0, highlight.lighter(120));
    fill.setColorAt(1, highlight);
    painter.setPen(qGray(windowEdge.rgb()) > qGray(fillEdge.rgb()) ? fillEdge : windowEdge);
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, 2, 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(255, 255, 255, 50));
    painter.drawRoundedRect(bar.adjusted(1, 1, -1, -1), 1, 1);
    paintStripes(painter, bar);
}

void BusyBar::paintStripes(QPainter& painter, const QRect& bar)
{
    QColor stripe = palette().color(QPalette::Highlight).lighter(120);
    stripe.setAlpha(120);
    painter.setPen(QPen(stripe, stripeWidth));
    const QRect inside = bar.adjusted(1, 1, -1, -1);
    const int rise = bar.height() + 1;
    for (int top = inside.top(); top <= inside.bottom(); top += bandRows) {
        painter.save();
        painter.setClipRect(QRect(inside.left(), top, inside.width(), std::min(bandRows, inside.bottom() + 1 - top)),
            Qt::IntersectClip);
        for (int x = bar.left() - rise + m_shownStep; x - m_shownStep < bar.right() + 1; x += stripePitch)
            painter.drawLine(x, bar.bottom() + 1, x + rise, bar.top() - 2);
        painter.restore();
    }
}

} // namespace zarvo
