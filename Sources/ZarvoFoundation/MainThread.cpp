/*
 * Queues the job on the application object, so that even a call from the GUI thread returns before
 * the job runs.
 */
#include "ZarvoFoundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zarvo {

void runOnMainThread(std::function<void()> job)
{
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

} // namespace zarvo
