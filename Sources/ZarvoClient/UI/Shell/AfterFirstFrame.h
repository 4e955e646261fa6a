#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QTimer;
class QWidget;

namespace zarvo {

// Holds the work the first screen does not show until the window has painted its first frame, then runs it
// on the GUI thread in the order it was added, queued behind the frame. A window that is not painted (mapped
// minimised, on another workspace) gets the work after `longest` all the same.
class AfterFirstFrame final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AfterFirstFrame)

public:
    explicit AfterFirstFrame(QWidget& window, std::chrono::milliseconds longest = std::chrono::seconds(5));
    ~AfterFirstFrame() override;

    // Runs at once once the frame is out.
    void add(std::function<void()> job);
    bool ran() const { return m_ran; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runJobs();

    QTimer* m_longest;
    std::vector<std::function<void()>> m_jobs;
    bool m_ran = false;
    bool m_queued = false;
};

} // namespace zarvo
