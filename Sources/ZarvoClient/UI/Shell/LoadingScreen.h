#pragma once

#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace zarvo {

class BusyBar;
class SymbolView;

// The start-up screen: a busy indicator over "Starting Zarvo Client…". A start-up that outlasts the busy period
// is waiting on something slow, so the indicator stops, an hourglass stands in for it and the text says so, naming
// the company's server only while it cannot be reached: the screen then paints nothing more until it changes. Each
// showing starts busy again.
class LoadingScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingScreen)

public:
    static constexpr std::chrono::milliseconds defaultBusyPeriod = std::chrono::seconds(4);

    explicit LoadingScreen(std::chrono::milliseconds busyPeriod = defaultBusyPeriod, QWidget* parent = nullptr);

    bool isBusy() const;
    QString message() const;
    // Whether the company's server (the management channel) answers now; not until told.
    void setServerReachable(bool reachable);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setBusy(bool busy);
    void showMessage();

    BusyBar* m_indicator;
    SymbolView* m_still;
    QLabel* m_message;
    QTimer* m_busyPeriod;
    bool m_serverReachable = false;
};

} // namespace zarvo
