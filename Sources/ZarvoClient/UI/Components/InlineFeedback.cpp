/*
 * Shows a coloured line of text and fades it through an opacity effect. Both directions share one
 * animation in fadeTo(): showing starts from 0, fading out from the current opacity, and only the
 * latter hides the label at its end.
 */
#include "ZarvoClient/UI/Components/InlineFeedback.h"

#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace zarvo {

InlineFeedback::InlineFeedback(const QString& text, bool isError, QWidget* parent)
    : QLabel(parent)
    , m_isError(isError)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("inlineFeedback"));
    setFont(Theme::font(10));
    // Text that looks like markup is shown as it is written.
    setTextFormat(Qt::PlainText);
    setGraphicsEffect(m_opacity);
    m_fade->setEasingCurve(Motion::easeInOut());
    SpokenMessage::mark(this);
    setFeedback(text, isError);
}

void InlineFeedback::setFeedback(const QString& text, bool isError)
{
    m_isError = isError;
    SpokenMessage::setText(this, text);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, isError ? Theme::danger() : Theme::success());
    setPalette(colours);
}

void InlineFeedback::fadeOut()
{
    fadeTo(0, true);
}

void InlineFeedback::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    m_opacity->setOpacity(0);
    fadeTo(1, false);
}

void InlineFeedback::fadeTo(qreal opacity, bool hideAtEnd)
{
    m_fade->stop();
    // Drops the hide left by an earlier fadeOut(); otherwise a label shown again during that fade
    // would vanish once it had faded in.
    disconnect(m_fade, &QPropertyAnimation::finished, this, nullptr);
    if (hideAtEnd)
        connect(m_fade, &QPropertyAnimation::finished, this, &QWidget::hide);
    if (m_fadeDuration <= 0) {
        m_opacity->setOpacity(opacity);
        if (hideAtEnd)
            hide();
        return;
    }
    m_fade->setDuration(m_fadeDuration);
    // Starting from the current opacity avoids a flash when a fade is cut short.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(opacity);
    m_fade->start();
}

} // namespace zarvo
