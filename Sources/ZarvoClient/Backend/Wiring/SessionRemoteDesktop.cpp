#include "ZarvoClient/Backend/Wiring/SessionRemoteDesktop.h"

#include "ZarvoClient/RemoteDesktop/RDPSession.h"

namespace zarvo {

SessionRemoteDesktop::SessionRemoteDesktop(RDPSession& session)
    : m_session(session)
{
}

void SessionRemoteDesktop::disconnectControlPlane()
{
    m_session.disconnectControlPlane();
}

void SessionRemoteDesktop::respondToConsent(const QString& sessionID, bool accepted)
{
    m_session.respondToConsent(sessionID, accepted);
}

} // namespace zarvo
