#include "ZarvoClient/Core/AppConstants.h"

#include <QCoreApplication>

namespace zarvo::AppConstants {

QString appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("3.0.0") : version;
}

} // namespace zarvo::AppConstants
