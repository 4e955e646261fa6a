#pragma once

#include <QString>

namespace zarvo {

// What the remote-desktop view-model needs of the back end.
class RemoteDesktopServices
{
public:
    virtual ~RemoteDesktopServices() = default;

    virtual void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted) = 0;
};

} // namespace zarvo
