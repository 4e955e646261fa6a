#pragma once

#include "ZarvoClient/UI/Features/Connection/MainPanel.h"
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"

#include <QWidget>

#include <chrono>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;

namespace zarvo {

class LogPanel;
class ModelClock;
class NetworkPageModel;
class NotificationToast;
class WorldLayer;

// The home page of the main window: a carousel of four panels (main, throughput, details, log) with
// arrows at both edges. While the main panel shows, the world map lies behind it and the newest
// notification floats at its foot for 6 s. While the page is on screen the view-model refreshes the
// connection time every second.
class NetworkPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkPage)

public:
    struct Options
    {
        // Measures the toast's wait; the boot-time clock, so time asleep counts.
        ModelClock* toastClock = nullptr;
        MainPanel::OpenSettings openSettings;
    };

    static constexpr std::chrono::seconds toastDuration { 6 };

    // `speedView` is the throughput panel's content; the page takes ownership.
    NetworkPage(NetworkPageModel& model, QWidget* speedView, QWidget* parent = nullptr);
    NetworkPage(NetworkPageModel& model, QWidget* speedView, Options options, QWidget* parent = nullptr);

    NetworkRules::Subview subview() const { return m_subview; }
    // What the arrows do; the carousel stops at both ends.
    void setSubview(NetworkRules::Subview subview);

    MainPanel* mainPanel() const { return m_main; }
    LogPanel* logPanel() const { return m_logs; }
    // None while no card shows.
    NotificationToast* shownToast() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlays();
    // Scrolls the main panel so a connection issue that just came shows whole.
    void showIssue();
    void refreshToast();
    void hideToast();
    void refreshLogs();

    NetworkPageModel& m_model;
    ModelClock& m_toastClock;
    NetworkRules::Subview m_subview = NetworkRules::Subview::main;
    WorldLayer* m_world;
    QStackedWidget* m_panels;
    QScrollArea* m_mainScroll = nullptr;
    MainPanel* m_main;
    LogPanel* m_logs;
    QAbstractButton* m_left;
    QAbstractButton* m_right;
    NotificationToast* m_toast;
    std::optional<qint64> m_toastShownId;
    // Moves on whenever the shown card goes or changes, so an earlier wait finds itself stale.
    quint64 m_toastWait = 0;
};

} // namespace zarvo
