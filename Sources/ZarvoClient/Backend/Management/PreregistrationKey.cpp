#include "ZarvoClient/Backend/Management/PreregistrationKey.h"

#include "ZarvoClient/Core/Preferences.h"

namespace zarvo::PreregistrationKey {

QString value()
{
    const QString configured = Preferences::value(QStringLiteral("management.preregistrationApiKey")).toString();
    return configured.isEmpty() ? QStringLiteral(ZARVO_PREREGISTRATION_API_KEY) : configured;
}

} // namespace zarvo::PreregistrationKey
