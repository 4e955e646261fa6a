#include "ZarvoClient/UI/Features/Transfer/SlidingToggle.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace zarvo {

namespace {

// One segment's caption and symbol, over its whole area.
class SegmentButton final : public QAbstractButton
{
public:
    SegmentButton(const SlidingToggle::Segment& segment, const SlidingToggle& toggle, QWidget* parent)
        : QAbstractButton(parent)
        , m_segment(segment)
        , m_toggle(toggle)
    {
        setObjectName(QStringLiteral("segment-") + segment.id);
        setText(segment.label);
        setEnabled(!segment.locked);
        setCursor(segment.locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_toggle.selection() == m_segment.id;
        const QColor colour = selected ? Theme::accentPale()
            : m_segment.locked         ? Theme::textTertiary()
                                       : Theme::textSecondary();
        const QFont font = Theme::font(11, QFont::Medium);
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(m_segment.label);
        const int iconSide = m_segment.icon ? int(Symbol::sideFor(10)) : 0;
        const int spacing = m_segment.icon ? 5 : 0;
        int x = (width() - (iconSide + spacing + textWidth)) / 2;
        if (m_segment.icon) {
            const QString name = m_segment.locked ? QStringLiteral("lock.fill") : *m_segment.icon;
            const qreal ratio = devicePixelRatioF();
            QImage icon = Symbol::image(name, colour, int(iconSide * ratio));
            icon.setDevicePixelRatio(ratio);
            painter.drawImage(QPointF(x, (height() - iconSide) / 2.0), icon);
            x += iconSide + spacing;
        }
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_segment.label);
    }

private:
    SlidingToggle::Segment m_segment;
    const SlidingToggle& m_toggle;
};

} // namespace

SlidingToggle::SlidingToggle(QList<Segment> segments, const QString& selection, QWidget* parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_selection(selection)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_slide.setDuration(slideMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1.1), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
    m_slide.setEasingCurve(curve);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offset = value.toReal();
        update();
    });
    for (const Segment& segment : m_segments) {
        auto* button = new SegmentButton(segment, *this, this);
        connect(button, &QAbstractButton::clicked, this, [this, id = segment.id] { emit chosen(id); });
    }
}

int SlidingToggle::selectedIndex() const
{
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        if (m_segments[i].id == m_selection)
            return int(i);
    return 0;
}

qreal SlidingToggle::segmentWidth() const
{
    return qreal(width()) / qreal(m_segments.isEmpty() ? 1 : m_segments.size());
}

void SlidingToggle::setSelection(const QString& id)
{
    if (id == m_selection)
        return;
    const int before = selectedIndex();
    m_selection = id;
    if (selectedIndex() != before) {
        m_slide.stop();
        m_slide.setStartValue(m_offset);
        m_slide.setEndValue(segmentWidth() * selectedIndex());
        m_slide.start();
    }
    for (QWidget* child : findChildren<QAbstractButton*>())
        child->update();
    update();
}

QSize SlidingToggle::sizeHint() const
{
    return { 240, height };
}

void SlidingToggle::resizeEvent(QResizeEvent*)
{
    m_slide.stop();
    m_offset = segmentWidth() * selectedIndex();
    placeSegments();
}

void SlidingToggle::placeSegments()
{
    const auto buttons = findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    const qreal width = segmentWidth();
    for (qsizetype i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(QRectF(width * qreal(i), 0, width, height).toRect());
}

void SlidingToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::surface());
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    const QRectF thumb(m_offset, 0, segmentWidth(), height);
    QColor fill = Theme::accent();
    fill.setAlphaF(0.22f);
    QColor edge = Theme::accent();
    edge.setAlphaF(0.5f);
    painter.setBrush(fill);
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace zarvo
