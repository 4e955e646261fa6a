#pragma once

#include "ZarvoFoundation/OffMain.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>
#include <QString>

#include <functional>

namespace zarvo {

// The settings page's reads and writes of the user's settings and flag files, off the GUI thread on one queue,
// so that a page made after a write reads what it wrote. Made once by the composition root; outlives the pages.
class SettingsFiles final
{
public:
    // What a page starts from.
    struct Values
    {
        bool autoConnect = false;
        bool shareStatistics = false;
        bool systemBanners = true;
        QString saveFolder;
        bool autoUpdate = true;
        bool shareLocation = false;
        bool shareInstalledApps = false;
        bool launchAtLogin = false;
    };

    SettingsFiles() = default;
    SettingsFiles(const SettingsFiles&) = delete;
    SettingsFiles& operator=(const SettingsFiles&) = delete;

    // `done` gets the values on the GUI thread unless `receiver` is gone by then.
    void read(QObject* receiver, std::function<void(const Values&)> done);
    // Runs `work` (a write, or a question to the desktop's login items) after what was asked before, and hands
    // its result to `done` on the GUI thread unless `receiver` is gone by then.
    template <typename Work, typename Done> void run(QObject* receiver, Work work, Done done)
    {
        offMain(receiver, m_queue, std::move(work), std::move(done));
    }
    // Returns once everything asked so far is done.
    void drain() { m_queue.drain(); }

private:
    SerialQueue m_queue { "Settings.files" };
};

} // namespace zarvo
