#include "ZarvoClient/UI/Shell/BrowserDriveOpener.h"

#include "ZarvoClient/Core/Log.h"

#include <QDesktopServices>

namespace zarvo {

BrowserDriveOpener::BrowserDriveOpener(Launch launch)
    : m_launch(launch ? std::move(launch) : Launch(&QDesktopServices::openUrl))
{
}

bool BrowserDriveOpener::isWebAddress(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty()
        && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

void BrowserDriveOpener::open(const QUrl& address)
{
    // The address carries a session token: it is never logged.
    if (!isWebAddress(address)) {
        Log::error(QStringLiteral("The company drive's address is not a web address; it was not opened."));
        return;
    }
    if (!m_launch(address))
        Log::error(QStringLiteral("No web browser could open the company drive."));
}

} // namespace zarvo
