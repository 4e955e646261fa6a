#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

namespace zarvo {

class RDPSession;

// Opens the session's control plane with the saved remote-desktop settings when they name a broker. The settings
// are read on a queue of this object's own, so the window never waits on the file; a broker that is refused is
// logged. The session must outlive this.
class ControlPlaneOpener final : public QObject
{
public:
    explicit ControlPlaneOpener(RDPSession& session);
    Q_DISABLE_COPY_MOVE(ControlPlaneOpener)

    // Returns at once; the control plane opens on the GUI thread once the settings are read, unless this is gone.
    void openWithSavedSettings();

private:
    RDPSession& m_session;
    SerialQueue m_reads { "com.tessarivane.rdp.settings" };
};

} // namespace zarvo
