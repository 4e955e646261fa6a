#include "ZarvoClient/Backend/Device/ScreenList.h"

#include "ZarvoClient/Backend/Device/DesktopFacts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace zarvo {

std::unique_ptr<ScreenList, ScreenList::Deleter> ScreenList::make()
{
    std::unique_ptr<ScreenList, Deleter> list(new ScreenList);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return list;
    if (QThread::currentThread() == application->thread()) {
        list->follow();
    } else {
        list->moveToThread(application->thread());
        QMetaObject::invokeMethod(list.get(), &ScreenList::follow, Qt::QueuedConnection);
    }
    return list;
}

void ScreenList::Deleter::operator()(ScreenList* list) const
{
    if (QThread::currentThread() == list->thread())
        delete list;
    else
        list->deleteLater();
}

QVariantList ScreenList::current() const
{
    std::lock_guard guard(m_lock);
    return m_screens;
}

void ScreenList::follow()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        refresh();
    });
    // Sent while the screen is still listed: read again once it has gone.
    connect(application, &QGuiApplication::screenRemoved, this, &ScreenList::refresh, Qt::QueuedConnection);
    connect(application, &QGuiApplication::primaryScreenChanged, this, &ScreenList::refresh);
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    refresh();
}

void ScreenList::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenList::refresh);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenList::refresh);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &ScreenList::refresh);
}

void ScreenList::refresh()
{
    QVariantList screens = DesktopFacts::screens();
    std::lock_guard guard(m_lock);
    m_screens = std::move(screens);
}

} // namespace zarvo
