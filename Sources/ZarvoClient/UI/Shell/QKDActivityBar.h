#pragma once

#include "ZarvoClient/Core/QKDActivity.h"

#include <QWidget>

class QVariantAnimation;

namespace zarvo {

// A thin bar with a light sweeping left to right once every 1.15 s, coloured by the transfer's phase.
// A change of phase recolours it without restarting the sweep.
class QKDActivityBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QKDActivityBar)

public:
    static constexpr int barHeight = 3;

    explicit QKDActivityBar(QKDActivity activity, QWidget* parent = nullptr);

    QKDActivity activity() const { return m_activity; }
    void setActivity(QKDActivity activity);
    // The light's left edge as a fraction of the width.
    qreal offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QKDActivity m_activity;
    qreal m_offset = -0.28;
    QVariantAnimation* m_sweep;
};

} // namespace zarvo
