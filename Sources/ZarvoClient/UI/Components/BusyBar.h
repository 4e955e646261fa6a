#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
class QTimer;

namespace zarvo {

// A progress bar whose busy look (a range of nothing) is painted as the style paints it, but a column, a stripe and a
// few rows at a time: Qt hands an antialiased fill or outline of many pieces (the groove's and the fill's outlines
// across the whole bar, all the stripes at once) to its thread pool, and that thread then stays for half a minute.
// It animates only while busy and shown.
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
    void paintBusy(QPainter& painter);
    void paintStripes(QPainter& painter, const QRect& bar);

    // A child, so that it can be seen whether the bar animates.
    QTimer* m_frames;
    QElapsedTimer m_since;
    int m_shownStep = -1;
};

} // namespace zarvo
