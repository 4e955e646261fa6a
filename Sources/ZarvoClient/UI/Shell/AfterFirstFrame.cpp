/*
 * Runs the stored jobs once, after the window's first paint or after the timeout, whichever comes
 * first. An event filter on the application spots the paint, and a single-shot timer covers a
 * window that gets none. Both lead to runJobs, where m_ran turns the later one away.
 */
#include "ZarvoClient/UI/Shell/AfterFirstFrame.h"

#include "ZarvoClient/UI/Shell/FirstFrameReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace zarvo {

AfterFirstFrame::AfterFirstFrame(QWidget& window, std::chrono::milliseconds longest)
    : QObject(&window)
    , m_longest(new QTimer(this))
{
    QCoreApplication::instance()->installEventFilter(this);
    m_longest->setSingleShot(true);
    connect(m_longest, &QTimer::timeout, this, &AfterFirstFrame::runJobs);
    m_longest->start(longest);
}

AfterFirstFrame::~AfterFirstFrame() = default;

void AfterFirstFrame::add(std::function<void()> job)
{
    if (m_ran)
        job();
    else
        m_jobs.push_back(std::move(job));
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_queued && isPaintInWindow(parent(), watched, event)) {
        m_queued = true;
        // An application-wide filter is called for every event on the GUI thread, so it goes as
        // soon as it has done its work.
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued, so the painted frame is flushed to the screen first.
        QMetaObject::invokeMethod(this, &AfterFirstFrame::runJobs, Qt::QueuedConnection);
    }
    return false;
}

void AfterFirstFrame::runJobs()
{
    if (m_ran)
        return;
    // Set before the loop, so that add() called from inside a job takes the direct path instead of
    // storing into a list nobody will run.
    m_ran = true;
    m_longest->stop();
    // A job may add another, which then runs at once.
    const std::vector<std::function<void()>> jobs = std::exchange(m_jobs, {});
    for (const auto& job : jobs)
        job();
}

} // namespace zarvo
