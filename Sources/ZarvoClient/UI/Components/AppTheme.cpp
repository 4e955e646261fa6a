#include "ZarvoClient/UI/Components/AppTheme.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include "ZarvoClient/UI/Components/PowerButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace zarvo::AppTheme {

namespace {

// clang-format off
const QColor& windowColour()  { static const QColor c = Theme::rgb(9, 27, 46); return c; }
const QColor& fieldColour()   { static const QColor c = Theme::rgb(15, 38, 61); return c; }
const QColor& buttonColour()  { static const QColor c = Theme::rgb(24, 51, 77); return c; }
const QColor& outlineColour() { static const QColor c = Theme::rgb(58, 86, 112); return c; }
// 3:1 or more against the page, the cards on it, the field's own fill and the shell's lightest glow (#1c4663).
const QColor& fieldEdgeColour() { static const QColor c = Theme::rgb(136, 154, 174); return c; }
const QColor& dimTextColour() { static const QColor c = Theme::rgb(150, 163, 178); return c; }
const QColor& offColour()     { static const QColor c = Theme::rgb(63, 82, 102); return c; }
const QColor& scrollHandleColour()       { static const QColor c = Theme::rgb(255, 255, 255, 0.22); return c; }
const QColor& scrollHandleActiveColour() { static const QColor c = Theme::rgb(255, 255, 255, 0.36); return c; }
// clang-format on

// The switch's track, and the room round it the focus ring takes, so the ring never lies on the lit track.
constexpr int switchWidth = 32;
constexpr int switchHeight = 18;
constexpr int ringRoom = 2;
constexpr qreal ringWidth = 2;
constexpr qreal buttonRadius = 6;
constexpr qreal fieldRadius = 2;
// Thin scroll bars without arrows: the handle is inset across the bar and at its ends.
constexpr int scrollBarThickness = 8;
constexpr int scrollBarInsetAcross = 1;
constexpr int scrollBarInsetAlong = 2;
constexpr int scrollHandleMinimum = 24;

void ringPainted(QPainter& painter, const QRectF& around, qreal radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(colour, ringWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2;
    const qreal corner = std::max(0.0, radius - inset);
    painter.drawRoundedRect(around.adjusted(inset, inset, -inset, -inset), corner, corner);
    painter.restore();
}

// Fusion, which takes every colour from the palette, with the theme's own switches, buttons and scroll bars, and
// scroll areas that show the shell behind them. Drawn here rather than by an application style sheet, which
// would restyle every widget of the client through rule matching at each polish.
class AppThemeStyle final : public QProxyStyle
{
public:
    AppThemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_IndicatorWidth:
            return switchWidth + 2 * ringRoom;
        case PM_IndicatorHeight:
            return switchHeight + 2 * ringRoom;
        case PM_CheckBoxLabelSpacing:
            return 8;
        case PM_ScrollBarExtent:
            return scrollBarThickness;
        case PM_ScrollBarSliderMin:
            return scrollHandleMinimum;
        // The focus ring lies just inside the control's edge, where no parent's edge or scroll view cuts it off.
        case PM_FocusFrameHMargin:
        case PM_FocusFrameVMargin:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        // The ring paints only its line, so the frame needs no mask to show the control through it.
        if (hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        // A scroll area fills its viewport and gives its content an opaque background of its own. It is no
        // stop of its own in the Tab order: the keyboard goes to the controls inside it.
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            area->setFocusPolicy(Qt::NoFocus);
            area->viewport()->setAutoFillBackground(false);
            if (area->widget())
                area->widget()->setAutoFillBackground(false);
        } else if (auto* viewport = widget->parentWidget();
                   viewport && qobject_cast<QScrollArea*>(viewport->parentWidget())) {
            widget->setAutoFillBackground(false);
        }
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
        const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect groove = vertical
            ? bar->rect.adjusted(scrollBarInsetAcross, scrollBarInsetAlong, -scrollBarInsetAcross, -scrollBarInsetAlong)
            : bar->rect.adjusted(
                scrollBarInsetAlong, scrollBarInsetAcross, -scrollBarInsetAlong, -scrollBarInsetAcross);
        const int length = vertical ? groove.height() : groove.width();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        const int handle = range <= 0
            ? length
            : std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)), scrollHandleMinimum, length);
        const int offset = sliderPositionFromValue(
            bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
        const QRect slider = vertical ? QRect(groove.left(), groove.top() + offset, groove.width(), handle)
                                      : QRect(groove.left() + offset, groove.top(), handle, groove.height());
        switch (part) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return slider;
        case SC_ScrollBarSubPage:
            return vertical ? QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1))
                            : QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()));
        case SC_ScrollBarAddPage:
            return vertical ? QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight())
                            : QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight());
        default: // no arrow buttons, no first and last
            return {};
        }
    }

    // The base style's own focus frames are left out: Fusion shows them only after a key moved the focus, and
    // the ring of the focus frame below takes their place. A switch carries its ring itself, round the switch
    // and its words rather than the empty width a layout may give the box.
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if ((element != CE_PushButton && element != CE_CheckBox) || !button || !hasRing(*option)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionButton plain = *button;
        plain.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        if (element != CE_CheckBox)
            return;
        QRect around = subElementRect(SE_CheckBoxIndicator, button, widget);
        if (!button->text.isEmpty()) {
            const QRect words = subElementRect(SE_CheckBoxContents, button, widget);
            around |= QRect(words.left(), button->rect.top(), button->fontMetrics.horizontalAdvance(button->text) + 8,
                button->rect.height());
        }
        ringPainted(*painter, around.intersected(button->rect), around.height() / 2.0, Theme::accentPale());
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            control == CC_ToolButton && tool && hasRing(*option)) {
            QStyleOptionToolButton plain = *tool;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
        if (control != CC_ScrollBar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const bool active = option->activeSubControls.testFlag(SC_ScrollBarSlider)
            && (option->state.testFlag(State_MouseOver) || option->state.testFlag(State_Sunken));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(active ? scrollHandleActiveColour() : scrollHandleColour());
        painter->drawRoundedRect(QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)), 3, 3);
        painter->restore();
    }

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        switch (element) {
        case PE_IndicatorCheckBox:
            drawSwitch(*option, *painter);
            return;
        case PE_PanelButtonCommand:
            drawButtonPanel(*option, *painter);
            return;
        case PE_FrameLineEdit:
            drawFieldEdge(*option, *painter);
            return;
        case PE_FrameFocusRect:
            // A list's current row; every other control has the focus frame's ring. Dark on a lit row, where
            // the pale ring would not stand out.
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
                frame && widget != nullptr && qobject_cast<const QAbstractItemView*>(widget)) {
                const bool lit = frame->backgroundColor.isValid() && frame->backgroundColor.lightness() > 140;
                ringPainted(*painter, option->rect, 4, lit ? Theme::background() : Theme::accentPale());
            }
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
    static bool hasRing(const QStyleOption& option)
    {
        return option.state.testFlag(State_HasFocus) && option.state.testFlag(State_Enabled);
    }

    // A field's edge, one pixel inside its rect; the focus frame's ring shows where the keyboard is.
    static void drawFieldEdge(const QStyleOption& option, QPainter& painter)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(fieldEdgeColour(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius, fieldRadius);
        painter.restore();
    }

    static void drawSwitch(const QStyleOption& option, QPainter& painter)
    {
        const bool on = option.state.testFlag(State_On) || option.state.testFlag(State_NoChange);
        const bool enabled = option.state.testFlag(State_Enabled);
        const QRectF track
            = QRectF(QPointF(), QSizeF(switchWidth, switchHeight))
                  .translated(option.rect.topLeft())
                  .translated((option.rect.width() - switchWidth) / 2.0, (option.rect.height() - switchHeight) / 2.0);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(enabled ? 1.0 : 0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? Theme::accent() : offColour());
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), track.height() / 2, track.height() / 2);
        const qreal knob = track.height() - 4;
        const QPointF at(on ? track.right() - 2 - knob : track.left() + 2, track.top() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? Theme::background() : Theme::textPrimary());
        painter.drawEllipse(QRectF(at, QSizeF(knob, knob)));
        painter.restore();
    }

    static void drawButtonPanel(const QStyleOption& option, QPainter& painter)
    {
        const bool enabled = option.state.testFlag(State_Enabled);
        const bool down = option.state.testFlag(State_Sunken) || option.state.testFlag(State_On);
        QColor fill = buttonColour();
        if (down)
            fill = Theme::rgb(35, 96, 122);
        else if (enabled && option.state.testFlag(State_MouseOver))
            fill = fill.lighter(125);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(enabled ? 1.0 : 0.5);
        painter.setPen(QPen(down ? Theme::accent() : outlineColour(), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), buttonRadius, buttonRadius);
        painter.restore();
    }
};

// The one focus ring, drawn a pixel inside the edge of the control with the focus (clear of a thin border of its
// own) and above its children (the labels of a row button, say), whatever paints the control: the theme, a style
// sheet or the control itself.
class FocusRing final : public QFocusFrame
{
public:
    using QFocusFrame::QFocusFrame;

    // Pale over the client's dark controls; dark over one filled with a light colour, where pale would not show.
    // What lies under the ring's top line tells, where a control's words and symbols seldom reach.
    void followColours(QWidget& control)
    {
        const QRect under(4, 1, std::max(1, control.width() - 8), 2);
        QImage edge(under.size(), QImage::Format_ARGB32_Premultiplied);
        edge.fill(Theme::background());
        QPainter painter(&edge);
        control.render(&painter, QPoint(), QRegion(under));
        painter.end();
        qreal lightness = 0;
        for (int y = 0; y < edge.height(); ++y)
            for (int x = 0; x < edge.width(); ++x)
                lightness += QColor(edge.pixel(x, y)).lightnessF();
        m_colour = lightness / (edge.width() * edge.height()) > 0.55 ? Theme::background() : Theme::accentPale();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
        ringPainted(painter, inside, std::min(6.0, std::min(inside.width(), inside.height()) / 2), m_colour);
    }

private:
    QColor m_colour = Theme::accentPale();
};

// Puts the ring on each control that takes the focus. Switches and list rows draw theirs in the style, and the
// power button inside its own face.
class FocusRingTracker final : public QObject
{
public:
    explicit FocusRingTracker(QObject* parent)
        : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

private:
    static bool drawsItsOwn(const QWidget& widget)
    {
        return qobject_cast<const QCheckBox*>(&widget) || qobject_cast<const QAbstractItemView*>(&widget)
            || qobject_cast<const PowerButton*>(&widget);
    }

    void follow(QWidget* now)
    {
        const bool ringed = now != nullptr && !now->isWindow() && !drawsItsOwn(*now);
        if (!ringed) {
            if (m_ring)
                m_ring->setWidget(nullptr);
            return;
        }
        if (!m_ring)
            m_ring = new FocusRing(now);
        m_ring->setWidget(now);
        m_ring->followColours(*now);
    }

    // Made on the first focus, in the control's window; a window that goes takes it along.
    QPointer<FocusRing> m_ring;
};

// Return and Enter press the focused push or tool button everywhere, as Space does. Push buttons that act on
// Return themselves (the default buttons of dialogs) are left to it.
class ReturnPressesButtons final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled()
            || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
            return false;
        if (const auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        button->click();
        return true;
    }
};

} // namespace

QPalette palette()
{
    QPalette colours;
    const auto both = [&colours](QPalette::ColorRole role, const QColor& colour) {
        colours.setColor(QPalette::Active, role, colour);
        colours.setColor(QPalette::Inactive, role, colour);
        colours.setColor(QPalette::Disabled, role, colour);
    };
    both(QPalette::Window, windowColour());
    both(QPalette::Base, fieldColour());
    both(QPalette::AlternateBase, windowColour().lighter(115));
    both(QPalette::Button, buttonColour());
    both(QPalette::Light, buttonColour().lighter(150));
    both(QPalette::Midlight, buttonColour().lighter(125));
    both(QPalette::Mid, outlineColour());
    both(QPalette::Dark, windowColour().darker(150));
    both(QPalette::Shadow, Theme::background());
    both(QPalette::WindowText, Theme::textPrimary());
    both(QPalette::Text, Theme::textPrimary());
    both(QPalette::ButtonText, Theme::textPrimary());
    both(QPalette::BrightText, Theme::accentPale());
    both(QPalette::PlaceholderText, dimTextColour());
    both(QPalette::Highlight, Theme::accent());
    both(QPalette::HighlightedText, Theme::background());
    both(QPalette::Link, Theme::accent());
    both(QPalette::LinkVisited, Theme::accent());
    both(QPalette::ToolTipBase, fieldColour());
    both(QPalette::ToolTipText, Theme::textPrimary());
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        colours.setColor(QPalette::Disabled, role, dimTextColour());
    colours.setColor(QPalette::Disabled, QPalette::Highlight, offColour());
    return colours;
}

void apply()
{
    QApplication::setStyle(new AppThemeStyle);
    QApplication::setPalette(palette());
    QFont text = Theme::font(Theme::bodySize);
    QApplication::setFont(text);
    const QString trackerName = QStringLiteral("focusRingTracker");
    if (!qApp->findChild<QObject*>(trackerName, Qt::FindDirectChildrenOnly))
        (new FocusRingTracker(qApp))->setObjectName(trackerName);
    const QString filterName = QStringLiteral("returnPressesButtons");
    if (!qApp->findChild<QObject*>(filterName, Qt::FindDirectChildrenOnly)) {
        auto* filter = new ReturnPressesButtons(qApp);
        filter->setObjectName(filterName);
        qApp->installEventFilter(filter);
    }
}

} // namespace zarvo::AppTheme
