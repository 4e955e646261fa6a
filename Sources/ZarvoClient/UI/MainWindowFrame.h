#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>
#include <QString>

#include <functional>

namespace zarvo {

// The main window's frame as kept in the settings, read and written off the GUI thread on a queue of its own. A
// write goes behind; whatever is queued is written before this goes, so it outlives the window.
class MainWindowFrame final
{
public:
    MainWindowFrame() = default;
    MainWindowFrame(const MainWindowFrame&) = delete;
    MainWindowFrame& operator=(const MainWindowFrame&) = delete;

    // `done` gets the kept frame as text (empty when none is) on the GUI thread unless `receiver` is gone by then.
    void read(QObject* receiver, std::function<void(const QString&)> done);
    void write(const QString& frame);
    // Returns once everything asked so far is done.
    void drain() { m_queue.drain(); }

private:
    SerialQueue m_queue { "MainWindow.frame" };
};

} // namespace zarvo
