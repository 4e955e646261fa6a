#include "ZarvoClient/RemoteDesktop/ControlPlaneOpener.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

ControlPlaneOpener::ControlPlaneOpener(RDPSession& session)
    : m_session(session)
{
}

void ControlPlaneOpener::openWithSavedSettings()
{
    offMain(this, m_reads, &RDPSettings::load, [this](const std::optional<RDPSettings>& settings) {
        if (!settings || settings->brokerURL.isEmpty())
            return;
        if (const auto opened = m_session.openControlPlane(*settings); !opened)
            Log::error(opened.error().description());
    });
}

} // namespace zarvo
