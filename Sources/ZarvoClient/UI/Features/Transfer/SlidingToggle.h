#pragma once

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace zarvo {

// A two-state (or n-state) control: a capsule track, a thumb under the chosen segment that slides with a
// slight overshoot, and one button per segment. The choice belongs to the caller: picking an unlocked
// segment emits chosen(), and the caller answers with setSelection().
class SlidingToggle final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SlidingToggle)

public:
    struct Segment
    {
        QString id;
        QString label;
        std::optional<QString> icon;
        bool locked = false;
    };

    static constexpr int height = 28;
    static constexpr int slideMs = 280;

    SlidingToggle(QList<Segment> segments, const QString& selection, QWidget* parent = nullptr);

    // A selection outside the segments puts the thumb on the first and highlights none.
    void setSelection(const QString& id);
    const QString& selection() const { return m_selection; }
    int selectedIndex() const;
    // The thumb's current left edge.
    qreal thumbOffset() const { return m_offset; }
    qreal segmentWidth() const;

    QSize sizeHint() const override;

signals:
    void chosen(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSegments();

    QList<Segment> m_segments;
    QString m_selection;
    qreal m_offset = 0;
    QVariantAnimation m_slide;
};

} // namespace zarvo
