/*
 * Keeps the window's frame as text in the preferences under its autosave name. Reads and writes
 * share one serial queue, so a read asked after a write gets the value just written.
 */
#include "ZarvoClient/UI/MainWindowFrame.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/WindowConfigurator.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

namespace {

QString settingsKey()
{
    return QString::fromLatin1(WindowConfigurator::autosaveName);
}

} // namespace

void MainWindowFrame::read(QObject* receiver, std::function<void(const QString&)> done)
{
    offMain(
        receiver, m_queue, [] { return Preferences::value(settingsKey()).toString(); }, std::move(done));
}

void MainWindowFrame::write(const QString& frame)
{
    // The text is captured by copy, as the caller's string may be gone when the queue gets to it.
    m_queue.async([frame] { Preferences::setValue(settingsKey(), frame); });
}

} // namespace zarvo
