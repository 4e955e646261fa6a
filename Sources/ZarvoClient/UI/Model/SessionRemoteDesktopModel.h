#pragma once

#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopSessionModel.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <functional>

namespace zarvo {

class RDPSession;
class RemoteAccessGate;

// The remote-desktop widget's model over the running session, the company policy's gate, the stored settings and
// the viewers installed here. Everything given outlives it.
class SessionRemoteDesktopModel final : public RemoteDesktopSessionModel
{
public:
    SessionRemoteDesktopModel(RDPSession& session, const RemoteAccessGate& gate,
        std::function<RDPSettings()> settings = &RDPSettings::loadOrDefaults,
        RemoteAccess::ProgramPlaces places = RemoteAccess::ProgramPlaces::installed());

    QList<RDPPeer> peers() override;
    Session session() override;
    std::optional<QByteArray> latestFrame() override;
    void connectTo(const RDPPeer& peer, SessionMode mode) override;
    void endSession() override;
    void sendInput(const QByteArray& line) override;
    bool blocksRemoteDesktop() override;
    bool blocksRemoteTerminal() override;
    void checkAllowsIncoming(QObject* context, std::function<void(bool allowed)> answer) override;
    void checkViewer(
        const RDPPeer& peer, QObject* context, std::function<void(std::optional<QString> missing)> answer) override;
    void checkScreenPermission(QObject* context, std::function<void(bool granted)> answer) override;
    void openScreenPermissionSettings() override;

private:
    RDPSession& m_session;
    const RemoteAccessGate& m_gate;
    const std::function<RDPSettings()> m_settings;
    const RemoteAccess::ProgramPlaces m_places;
    // The settings' reads and the viewers' look-ups. Last: they finish before anything above goes.
    SerialQueue m_reads { "RemoteDesktop.reads" };
};

} // namespace zarvo
