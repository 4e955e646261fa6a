#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace zarvo {

// A one-character glyph button without chrome: pale, white under the pointer, and able to turn
// continuously while its work runs.
class TopBarButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBarButton)

public:
    TopBarButton(const QString& glyph, const QString& label, QWidget* parent = nullptr);

    bool isSpinning() const { return m_spinning; }
    // A change to true turns the glyph once per 0.9 s until a change to false eases it back to rest.
    void setSpinning(bool spinning);
    qreal rotation() const { return m_rotation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_spinning = false;
    bool m_hovering = false;
    qreal m_rotation = 0;
    QVariantAnimation* m_spin;
};

} // namespace zarvo
