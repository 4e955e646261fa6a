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

void BrowserDriveOpener::open(const QUrl& address, Failed failed)
{
    // The address carries a session token: it is never logged.
    const auto fail = [&failed](const QString& problem) {
        Log::error(problem);
        if (failed)
            failed(problem);
    };
    if (!isWebAddress(address))
        return fail(QStringLiteral("The address the company drive gave is not a web address, so it was not opened. "
                                   "Try again, or ask your administrator to check the drive."));
    if (!m_launch(address))
        fail(QStringLiteral("No web browser could open the page. Set a default web browser in your desktop's "
                            "settings, then try again."));
}

} // namespace zarvo
