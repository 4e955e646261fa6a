#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
class QTimer;

namespace zarvo {

// A progress bar whose busy stripes (a range of nothing) are painted here, drawn as the style draws them, a stripe
// and a few rows at a time: the style strokes them all in one fill that Qt hands to its thread pool at every frame,
// and that thread then stays for half a minute. It animates only while busy and shown.
class BusyBar final : public QProgressBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyBar)

public:
    explicit BusyBar(QWidget* parent = nullptr);

    // Busy is a range of nothing; a still bar has a range and nothing animates it.
    void setBusy(bool busy);
    bool isBusy() const { return minimum() == 0 && maximum() == 0; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followBusy();
    void paintStripes(QPainter& painter, const QRect& bar);

    // A child, so that it can be seen whether the bar animates.
    QTimer* m_frames;
    QElapsedTimer m_since;
    int m_shownStep = -1;
};

} // namespace zarvo
