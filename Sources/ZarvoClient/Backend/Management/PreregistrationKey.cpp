#include "ZarvoClient/Backend/Management/PreregistrationKey.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/SystemSettings.h"

namespace zarvo::PreregistrationKey {

QString value()
{
    const QString configured = Preferences::value(QStringLiteral("management.preregistrationApiKey")).toString();
    if (!configured.isEmpty())
        return configured;
    // An unreadable system file counts as none; the reason never includes the file's content.
    const auto system = SystemSettings::read(SystemSettings::path());
    if (!system)
        Log::error(QStringLiteral("Pre-registration key: ") + system.error().description());
    else if (!system->preregistrationKey.isEmpty())
        return system->preregistrationKey;
    return QStringLiteral(ZARVO_PREREGISTRATION_API_KEY);
}

} // namespace zarvo::PreregistrationKey
