#include "ZarvoClient/Backend/Wiring/QuitHold.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace zarvo {

void QuitHold::take()
{
    // An application's filter sees every event of the process: it is there only while a hold is.
    if (m_holds++ == 0)
        QCoreApplication::instance()->installEventFilter(this);
}

void QuitHold::release()
{
    if (--m_holds > 0)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    if (std::exchange(m_quitHeld, false))
        QCoreApplication::quit();
}

bool QuitHold::eventFilter(QObject* watched, QEvent* event)
{
    // QCoreApplication::quit() and the session's end both come as this event to the application.
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
        return false;
    m_quitHeld = true;
    return true;
}

} // namespace zarvo
