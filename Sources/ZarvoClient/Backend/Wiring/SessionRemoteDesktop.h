#pragma once

#include "ZarvoClient/Backend/RegisteredServices.h"

namespace zarvo {

class RDPSession;

// The back end's remote desktop, answered by the session's control plane. The session must outlive it.
class SessionRemoteDesktop final : public RemoteDesktop
{
public:
    explicit SessionRemoteDesktop(RDPSession& session);

    void disconnectControlPlane() override;
    void respondToConsent(const QString& sessionID, bool accepted) override;

private:
    RDPSession& m_session;
};

} // namespace zarvo
