#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <QtGlobal>

namespace zarvo {

class RDPSession;

// Opens the session's control plane with the saved remote-desktop settings when they name a broker. The settings
// are read and the control plane opened on a queue of this object's own, so the window never waits on a file; a
// broker that is refused is logged. The session must outlive this.
class ControlPlaneOpener final
{
public:
    explicit ControlPlaneOpener(RDPSession& session);
    Q_DISABLE_COPY_MOVE(ControlPlaneOpener)

    // Returns at once; the control plane opens once the settings are read, before this is gone.
    void openWithSavedSettings();

private:
    RDPSession& m_session;
    SerialQueue m_reads { "com.tessarivane.rdp.settings" };
};

} // namespace zarvo
