#pragma once

#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace zarvo {

class BusyBar;
class SymbolView;

// The start-up screen: a busy indicator over "Starting Zarvo Client…". A start-up that outlasts the busy period
// is waiting on something slow (a server that does not answer), so the indicator stops, an hourglass stands in for
// it and the text says so: the screen then paints nothing more until it changes. Each showing starts busy again.
class LoadingScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingScreen)

public:
    static constexpr std::chrono::milliseconds defaultBusyPeriod = std::chrono::seconds(4);

    explicit LoadingScreen(std::chrono::milliseconds busyPeriod = defaultBusyPeriod, QWidget* parent = nullptr);

    bool isBusy() const;
    QString message() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setBusy(bool busy);

    BusyBar* m_indicator;
    SymbolView* m_still;
    QLabel* m_message;
    QTimer* m_busyPeriod;
};

} // namespace zarvo
