#pragma once

#include "ZarvoClient/Backend/RegisteredServices.h"
#include "ZarvoClient/Core/VPNSession.h"

namespace zarvo {

class QKDControl;
class QKDTransport;
class TunnelAddresses;

// Peer transfer as the facade reaches it: the relay client inside the tunnel and the transfer control that
// asks the user and moves the bytes. Every object it is given must outlive it.
class RelayPeerTransfer final : public PeerTransfer
{
public:
    RelayPeerTransfer(
        QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session, QKDControl& control);

    void startRelay() override;
    void stopListener() override;
    void stopRelay() override;
    void respondToConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) override;
    void withdrawConsent(const QUuid& id) override;
    void cancelOutgoing() override;

private:
    QKDTransport& m_transport;
    TunnelAddresses& m_addresses;
    VPNSessionReader m_session;
    QKDControl& m_control;
};

} // namespace zarvo
