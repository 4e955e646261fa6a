#include "ZarvoClient/RemoteDesktop/ControlPlaneOpener.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"

namespace zarvo {

ControlPlaneOpener::ControlPlaneOpener(RDPSession& session)
    : m_session(session)
{
}

void ControlPlaneOpener::openWithSavedSettings()
{
    // Opened there too: whether a plain address is allowed is a stored preference.
    m_reads.async([&session = m_session] {
        const std::optional<RDPSettings> settings = RDPSettings::load();
        if (!settings || settings->brokerURL.isEmpty())
            return;
        if (const auto opened = session.openControlPlane(*settings); !opened)
            Log::error(opened.error().description());
    });
}

} // namespace zarvo
