#include "ZarvoClient/UI/Components/AppTheme.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace zarvo::AppTheme {

namespace {

// clang-format off
const QColor& windowColour()  { static const QColor c = Theme::rgb(9, 27, 46); return c; }
const QColor& fieldColour()   { static const QColor c = Theme::rgb(15, 38, 61); return c; }
const QColor& buttonColour()  { static const QColor c = Theme::rgb(24, 51, 77); return c; }
const QColor& outlineColour() { static const QColor c = Theme::rgb(58, 86, 112); return c; }
const QColor& dimTextColour() { static const QColor c = Theme::rgb(150, 163, 178); return c; }
const QColor& offColour()     { static const QColor c = Theme::rgb(63, 82, 102); return c; }
// clang-format on

constexpr int switchWidth = 32;
constexpr int switchHeight = 18;
constexpr qreal buttonRadius = 6;

// Fusion, which takes every colour from the palette, with the theme's own switches and buttons.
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
            return switchWidth;
        case PM_IndicatorHeight:
            return switchHeight;
        case PM_CheckBoxLabelSpacing:
            return 8;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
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
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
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
        painter.setPen(option.state.testFlag(State_HasFocus) ? QPen(Theme::accentPale(), 1.5) : Qt::NoPen);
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
        const bool focused = option.state.testFlag(State_HasFocus) && enabled;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(enabled ? 1.0 : 0.5);
        painter.setPen(QPen(focused || down ? Theme::accent() : outlineColour(), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), buttonRadius, buttonRadius);
        painter.restore();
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

QString styleSheet()
{
    const QString handle = ViewParts::css(Theme::rgb(255, 255, 255, 0.22));
    const QString handleHover = ViewParts::css(Theme::rgb(255, 255, 255, 0.36));
    return QStringLiteral(
        // Scroll areas show the shell behind them.
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        // Thin bars without arrows; areas hide them while there is nothing to scroll.
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px; }"
        "QScrollBar::handle { background: %1; border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(handle, handleHover);
}

void apply(QApplication& application)
{
    QApplication::setStyle(new AppThemeStyle);
    QApplication::setPalette(palette());
    QFont text = Theme::font(Theme::bodySize);
    QApplication::setFont(text);
    application.setStyleSheet(styleSheet());
}

} // namespace zarvo::AppTheme
