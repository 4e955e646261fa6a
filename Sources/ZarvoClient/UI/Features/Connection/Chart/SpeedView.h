#pragma once

#include "ZarvoClient/UI/Features/Connection/Chart/SpeedRange.h"
#include "ZarvoClient/UI/Features/Connection/TrafficSample.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedLayout;

namespace zarvo {

class SpeedPlot;

// The speed panel: download and upload rates over the chosen window, drawn from the samples it is handed, with a
// legend of the newest rates. It has no timer: the owner hands in the samples on every traffic report.
class SpeedView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedView)

public:
    explicit SpeedView(QWidget* parent = nullptr);
    ~SpeedView() override;

    void setSamples(const QList<TrafficSample>& samples);
    // Only says which empty text shows.
    void setConnected(bool connected);
    SpeedRange range() const { return m_range; }
    void setRange(SpeedRange range);

    QList<TrafficSample> shownSamples() const { return visibleSamples(m_samples, m_range); }
    bool showsChart() const;
    const SpeedPlot& plot() const;

protected:
    // Leaving the panel forgets the chosen window, as a panel shown afresh starts at the last minute.
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();

    QList<TrafficSample> m_samples;
    bool m_connected = false;
    SpeedRange m_range = SpeedRange::lastMinute;
    QButtonGroup* m_picker;
    QStackedLayout* m_body;
    QWidget* m_emptyState;
    QLabel* m_emptyText;
    QWidget* m_chartState;
    SpeedPlot* m_plot;
    QLabel* m_downloadValue;
    QLabel* m_uploadValue;
};

} // namespace zarvo
