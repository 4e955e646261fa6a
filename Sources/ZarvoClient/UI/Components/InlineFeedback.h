#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace zarvo {

// A one-line confirmation (success colour) or error (danger colour) under a control.
// It fades in when shown; fadeOut() fades it away and hides it.
class InlineFeedback final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InlineFeedback)

public:
    InlineFeedback(const QString& text, bool isError, QWidget* parent = nullptr);

    bool isError() const { return m_isError; }
    void setFeedback(const QString& text, bool isError);
    void fadeOut();

    // Opacity animations last this long; 0 shows and hides at once.
    void setFadeDuration(int milliseconds) { m_fadeDuration = milliseconds; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fadeTo(qreal opacity, bool hideAtEnd);

    bool m_isError;
    int m_fadeDuration = 200;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};

} // namespace zarvo
