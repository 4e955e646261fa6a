#pragma once

#include "ZarvoClient/Backend/Management/AccountRemoval.h"
#include "ZarvoClient/Backend/Management/CertificatePush.h"
#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QJsonObject>

#include <atomic>
#include <memory>

namespace zarvo {

class FrameRouter;
class Notifier;
class ServerSocket;

// Acts on what the management server says: the members whose presence alone carries an order (two-factor
// image, account gone, access revoked or restored, certificate updated, agent keys), then the frame types
// the channel answers itself or hands to its neighbours. Company-policy types are registered by the policy's
// own handlers. Long work (VPN stops, removal, certificate pushes) runs on one work queue of its own.
class InboundDispatcher final
{
public:
    // Registers on the router; make it after the socket and before the socket opens.
    InboundDispatcher(ServerSocket& socket, FrameRouter& router, ChannelNeighbours neighbours, Notifier& notifier);
    // Waits for the work under way; the socket is closed afterwards.
    ~InboundDispatcher();
    InboundDispatcher(const InboundDispatcher&) = delete;
    InboundDispatcher& operator=(const InboundDispatcher&) = delete;

private:
    struct ReplyTarget;

    bool memberSteps(const QJsonObject& frame);
    void revocation(bool revoked);
    void pushCertificate(const QJsonObject& frame);
    void registerTypes(FrameRouter& router);
    void lockdownNotice(const QJsonObject& frame);
    void sendStatistics();

    ServerSocket& m_socket;
    ChannelNeighbours m_neighbours;
    Notifier& m_notifier;
    std::atomic<bool> m_retired = false;
    // Assistant replies may come after this object is gone; they then go nowhere.
    std::shared_ptr<ReplyTarget> m_replyTarget;
    AccountRemoval m_removal;
    CertificatePush m_push;
    // Last, so it ends (running what is queued) before what its jobs use.
    SerialQueue m_work { "InboundDispatcher.work" };
};

} // namespace zarvo
