#pragma once

#include "ZarvoClient/UI/Features/Assistant/OssiaMarkPose.h"

#include <QImage>
#include <QWidget>

class QVariantAnimation;

namespace zarvo {

class OssiaPictures;

// The assistant's picture for its state, with a cyan glow, rising and tilting while it thinks and
// shifting sideways while it writes. Under reduced motion it holds the far pose without moving.
class OssiaMark final : public QWidget
{
    Q_OBJECT

public:
    // A resting mark: it stands still whatever the motion setting.
    OssiaMark(OssiaState state, qreal size, QWidget* parent = nullptr);
    OssiaMark(OssiaState state, qreal size, OssiaPictures& pictures, bool reduceMotion, QWidget* parent = nullptr);

    OssiaState state() const { return m_state; }
    // Swaps the picture at once and restarts the movement from rest on the next turn of the event loop.
    void setState(OssiaState state);

    OssiaMarkPose pose() const;
    bool isMoving() const;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startMoving();
    void stopMoving();
    // The picture fitted into the square with its two glows behind it, for the current state.
    const QImage& glowing();

    OssiaState m_state;
    qreal m_size;
    OssiaPictures& m_pictures;
    bool m_reduceMotion;
    bool m_animating = false;
    qreal m_progress = 0;
    QVariantAnimation* m_animation;
    QImage m_glowing;
    qreal m_glowingRatio = 0;
};

// The assistant's idle, still 20-point mark for its row on the Widgets page.
QWidget* makeOssiaRowMark();

} // namespace zarvo
