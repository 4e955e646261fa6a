#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"

namespace zarvo {

// When the client was deleted without being uninstalled, the helper would otherwise be started on demand
// for ever: at start it removes the endpoint agent and its own service definition, stops its units and
// exits. User data is never touched.
class OrphanCleanup final
{
public:
    explicit OrphanCleanup(HelperSettings settings);

    // The client is gone while the helper's own service definition is still installed.
    bool isNeeded() const;
    // Every step is tried whatever the one before did; the caller exits with status 0 afterwards.
    void run() const;

private:
    HelperSettings m_settings;
};

} // namespace zarvo
