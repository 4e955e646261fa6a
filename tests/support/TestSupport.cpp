#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>

namespace zarvo::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FilesCannotGrow::FilesCannotGrow()
{
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit none = m_saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
}

FilesCannotGrow::~FilesCannotGrow()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
}

QString binDirectory()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace zarvo::test
