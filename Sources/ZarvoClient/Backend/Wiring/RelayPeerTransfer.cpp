#include "ZarvoClient/Backend/Wiring/RelayPeerTransfer.h"

#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRelayStart.h"

namespace zarvo {

RelayPeerTransfer::RelayPeerTransfer(
    QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session, QKDControl& control)
    : m_transport(transport)
    , m_addresses(addresses)
    , m_session(std::move(session))
    , m_control(control)
{
}

void RelayPeerTransfer::startRelay()
{
    TransferRelayStart::begin(m_transport, m_addresses, m_session);
}

void RelayPeerTransfer::stopListener()
{
    m_control.stopListener();
}

void RelayPeerTransfer::stopRelay()
{
    m_transport.stop();
}

void RelayPeerTransfer::respondToConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder)
{
    m_control.respondToConsent(id, accepted, folder);
}

void RelayPeerTransfer::withdrawConsent(const QUuid& id)
{
    m_control.withdrawConsent(id);
}

void RelayPeerTransfer::cancelOutgoing()
{
    m_control.cancelActiveSend();
}

} // namespace zarvo
