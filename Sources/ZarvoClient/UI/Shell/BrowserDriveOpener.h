#pragma once

#include "ZarvoClient/UI/Features/Transfer/DriveWindowOpener.h"

#include <QUrl>

#include <functional>

namespace zarvo {

// Shows web addresses in the user's web browser: the company drive where its own window cannot start, and
// the drive window's links to other sites. Only http and https addresses are handed on, so an address from
// the drive can never start a local program or open a local file. GUI thread.
class BrowserDriveOpener final : public DriveWindowOpener
{
public:
    using Launch = std::function<bool(const QUrl&)>;

    // By default the desktop's handler for web addresses.
    explicit BrowserDriveOpener(Launch launch = {});

    void open(const QUrl& address, Failed failed) override;

    static bool isWebAddress(const QUrl& address);

private:
    Launch m_launch;
};

} // namespace zarvo
