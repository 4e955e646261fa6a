#pragma once

#include "ZarvoClient/Core/StartupPayload.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsServices.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantServices.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopServices.h"
#include "ZarvoClient/UI/Features/Transfer/TransferServices.h"

#include <QString>

#include <functional>

namespace zarvo {

class ProtectionServices;

// What the view-model needs of the back end: the features' services and start-up.
class AppServices : public ConnectionServices, public AccountsServices
{
public:
    ~AppServices() override = default;

    // Runs the back end's start-up sequence; `finished` may be called on any thread.
    virtual void bootstrap(std::function<void()> finished) = 0;
    virtual StartupPayload mainAppVariables() = 0;

    // The peer transfer's own services.
    virtual TransferServices& transferServices() = 0;
    // The assistant's own services.
    virtual AssistantServices& assistantServices() = 0;
    // The remote desktop's own services.
    virtual RemoteDesktopServices& remoteDesktopServices() = 0;
    // What the protection view-model asks of the back end; lives as long as these services.
    virtual ProtectionServices& protection() = 0;
};

} // namespace zarvo
