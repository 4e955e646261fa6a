#pragma once

#include "ZarvoClient/Backend/StartupPayload.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsServices.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// What the view-model needs of the back end: the features' services, start-up and the consent answers.
class AppServices : public ConnectionServices, public AccountsServices
{
public:
    ~AppServices() override = default;

    // Runs the back end's start-up sequence; `finished` may be called on any thread.
    virtual void bootstrap(std::function<void()> finished) = 0;
    virtual StartupPayload mainAppVariables() = 0;

    virtual void respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) = 0;
    virtual void withdrawTransferConsent(const QUuid& id) = 0;
    virtual void respondToRemoteDesktopConsent(const QString& sessionID, bool accepted) = 0;
};

} // namespace zarvo
