#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"

#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoFoundation/OffMain.h"

namespace zarvo {

SessionRemoteDesktopModel::SessionRemoteDesktopModel(RDPSession& session, const RemoteAccessGate& gate,
    std::function<RDPSettings()> settings, RemoteAccess::ProgramPlaces places)
    : m_session(session)
    , m_gate(gate)
    , m_settings(std::move(settings))
    , m_places(std::move(places))
{
    connect(&m_session, &RDPSession::frameReceived, this, &RemoteDesktopSessionModel::frameReceived);
    connect(&m_session, &RDPSession::peersChanged, this, &RemoteDesktopSessionModel::peersChanged);
    connect(&m_session, &RDPSession::sessionChanged, this, &RemoteDesktopSessionModel::sessionChanged);
}

QList<RDPPeer> SessionRemoteDesktopModel::peers()
{
    return m_session.peers();
}

RemoteDesktopSessionModel::Session SessionRemoteDesktopModel::session()
{
    const RDPSession::Snapshot snapshot = m_session.snapshot();
    return { snapshot.isLive(), snapshot.isAwaitingShare(), snapshot.takesInput, snapshot.peerName };
}

std::optional<QByteArray> SessionRemoteDesktopModel::latestFrame()
{
    return m_session.latestFrame();
}

void SessionRemoteDesktopModel::connectTo(const RDPPeer& peer, SessionMode mode)
{
    m_session.connect(peer, mode);
}

void SessionRemoteDesktopModel::endSession()
{
    m_session.endSession();
}

void SessionRemoteDesktopModel::sendInput(const QByteArray& line)
{
    m_session.sendInput(line);
}

bool SessionRemoteDesktopModel::blocksRemoteDesktop()
{
    return m_gate.blocksRemoteDesktop();
}

bool SessionRemoteDesktopModel::blocksRemoteTerminal()
{
    return m_gate.blocksRemoteTerminal();
}

void SessionRemoteDesktopModel::checkAllowsIncoming(QObject* context, std::function<void(bool allowed)> answer)
{
    offMain(
        context, m_reads, [settings = m_settings] { return settings().allowIncoming; }, std::move(answer));
}

void SessionRemoteDesktopModel::checkViewer(
    const RDPPeer& peer, QObject* context, std::function<void(std::optional<QString> missing)> answer)
{
    offMain(
        context, m_reads,
        [platform = peer.platform.value_or(QString()), places = m_places]() -> std::optional<QString> {
            const RemoteAccess::Viewer viewer = RemoteAccess::viewer(platform, places);
            if (viewer.kind != RemoteAccess::Viewer::Kind::unavailable)
                return std::nullopt;
            return viewer.value;
        },
        std::move(answer));
}

void SessionRemoteDesktopModel::checkScreenPermission(QObject* context, std::function<void(bool granted)> answer)
{
    ScreenCapture::hasPermission(context, std::move(answer));
}

void SessionRemoteDesktopModel::openScreenPermissionSettings()
{
    ScreenCapture::openPermissionSettings();
}

} // namespace zarvo
