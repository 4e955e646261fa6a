#pragma once

#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

namespace zarvo {

class RDPSession;

// Starts this side of a session once the broker hands over its relay: the viewer for a session this side asked
// for, the screen-sharing host for one it accepted. A start that fails ends the session. The session must
// outlive this.
class SessionStarter final : public QObject
{
    Q_OBJECT

public:
    explicit SessionStarter(
        RDPSession& session, RemoteAccess::ProgramPlaces places = RemoteAccess::ProgramPlaces::installed());
    ~SessionStarter() override;

private:
    void start(const BrokerFrames::SessionRelay& relay, bool asViewer);

    RDPSession& m_session;
    const RemoteAccess::ProgramPlaces m_places;
    QMetaObject::Connection m_relays;
    // Starting blocks (the relay, the host's listening): never on the session's or the GUI thread.
    SerialQueue m_starts { "com.tessarivane.rdp.start" };
};

} // namespace zarvo
