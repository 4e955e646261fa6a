#pragma once

#include "ZarvoClient/UI/Components/ConnectionState.h"
#include "ZarvoClient/UI/Components/PowerButtonVisual.h"
#include "ZarvoClient/UI/Components/RingRaster.h"
#include "ZarvoClient/UI/Components/WidgetBackdrop.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <array>
#include <utility>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace zarvo {

// The large round control that starts and stops the VPN. Its creator hands it the state, the word for
// the state (steers colour and visibility, never shown) and whether it is disabled; drawing and animation
// are its own. The aura and the pulse rings reach beyond the button's square, so the widget is larger than
// the square: squareRect() is where the diameter-sized square sits.
// clicked() fires once per click inside the square while enabled; toggling the connection is the owner's.
class PowerButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PowerButton)

public:
    // `isDisconnecting`: a stop asked for is still running, whatever the state says meanwhile.
    PowerButton(
        ConnectionState status, bool isDisconnecting, bool isDisabled, qreal diameter = 168, QWidget* parent = nullptr);

    // A change of the state or of the stop moves the colour to the new target in one 0.38 s animation.
    void setInputs(ConnectionState status, bool isDisconnecting, bool isDisabled);

    ConnectionState status() const { return m_status; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    qreal diameter() const { return m_diameter; }
    QRectF squareRect() const;

    // What is shown at this moment, animations included.
    PowerButtonVisual::VisualState currentVisual() const { return m_visual; }
    bool isPressed() const { return m_isPressed; }
    qreal pulsePhase() const { return m_pulsePhase; }
    qreal pulseOpacity() const { return m_pulseOpacity; }
    qreal contentOpacity() const { return m_contentOpacity; }
    qreal scale() const { return m_scale; }

    QSize sizeHint() const override;

    // The button's layers over whatever the painter's device holds beneath its area.
    void paintLayers(QPainter& painter);

protected:
    bool hitButton(const QPoint& position) const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Indices into m_layers: the first pixel and one past the last.
    using LayerRun = std::pair<std::size_t, std::size_t>;
    struct LayersKey;

    void onClicked();
    void setPressed(bool pressed);
    void renderCaches();
    const QImage& shownCore();
    void composeLayers(bool withRings);
    void orderLayers(const LayersKey& key);
    LayersKey layersKey() const;
    LayerRun layerRun(const RingRaster::Ring& ring) const;
    std::array<RingRaster::Ring, 3> pulseRings() const;
    QImage ringLayer() const;
    void composeFrame(bool withRings);
    void applyContentLook(QPainter& painter) const;
    void paintAura(QPainter& painter) const;
    void paintCore(QPainter& painter) const;
    bool pulseMovedVisibly(qreal ratio) const;
    void followPulseVisibility();
    enum class FrameRequest { post, paintNow };
    void pulseTick(FrameRequest request);
    QRect pulseArea() const;
    int msUntilPulseMovesVisibly(qint64 cycleTime, qreal ratio) const;
    qint64 pulseCycleTime() const;
    QImage renderAura(qreal ratio) const;
    QImage renderCore(qreal ratio) const;
    QSize layerSize(qreal ratio) const;
    QImage blankLayer(qreal ratio) const;
    qreal margin() const;

    ConnectionState m_status;
    bool m_isDisconnecting;
    qreal m_diameter;

    bool m_isPressed = false;
    qreal m_pulsePhase = 0;
    qreal m_pulseOpacity;
    qreal m_contentOpacity;
    qreal m_scale = 1;
    PowerButtonVisual::VisualState m_visual;
    PowerButtonVisual::VisualState m_visualFrom;

    // The rings' loop: a 2.4 s cycle on its own clock, woken only when the rings will have moved visibly.
    QTimer m_pulseTimer;
    QElapsedTimer m_pulseClock; // running while the loop runs
    qint64 m_pulseTimeBefore = 0; // of the cycle, run before the clock's start
    QVariantAnimation* m_colourAnimation;
    QVariantAnimation* m_pulseOpacityAnimation;
    QVariantAnimation* m_contentOpacityAnimation;
    QVariantAnimation* m_scaleAnimation;

    // Everything but the pulses, redrawn only when the colour, glow, glyph opacity or size change.
    struct CacheKey
    {
        PowerButtonVisual::VisualState visual;
        qreal glyphOpacity = -1;
        qreal ratio = 0;
        bool operator==(const CacheKey&) const = default;
    };
    CacheKey m_cacheKey;
    QImage m_aura;
    QImage m_core;

    // The core as shown: at the content's opacity and scale, with the focus ring.
    struct ShownKey
    {
        CacheKey layers;
        qreal contentOpacity = -1;
        qreal scale = 0;
        bool focus = false;
        bool operator==(const ShownKey&) const = default;
    };
    ShownKey m_shownKey;
    QImage m_shownCore;

    // For each pixel a ring can reach, its distance from the centre, what lies beneath with the aura on it (opaque),
    // the core to go over it and the two composed (the pixel without rings), in order of distance: a ring's pixels
    // are one run of it, read in order. Filled only while rings show; the order is kept while the frame's size,
    // centre and the rings' reach stay.
    struct LayerPixel
    {
        qreal distance = 0;
        quint32 at = 0; // in the frame
        QRgb beneath = 0;
        QRgb core = 0;
        QRgb withoutRings = 0;
    };
    struct LayersKey
    {
        QSize size;
        QPointF centre;
        qreal nearest = 0;
        qreal farthest = 0;
        bool operator==(const LayersKey&) const = default;
    };
    struct BaseKey
    {
        qint64 backdrop = 0;
        qint64 aura = 0;
        qint64 core = 0;
        qreal contentOpacity = -1;
        qreal scale = 0;
        bool operator==(const BaseKey&) const = default;
    };
    WidgetBackdrop m_backdrop;
    BaseKey m_baseKey;
    std::vector<LayerPixel> m_layers;
    LayersKey m_layersKey;
    bool m_layersFilled = false;
    // The last frame, and the runs of the layers its rings cover: the next one puts back only those pixels.
    QImage m_frame;
    std::array<LayerRun, 3> m_ringRuns {};
    qreal m_paintedPhase = 0;
};

} // namespace zarvo
