#pragma once

#include "ZarvoClient/Core/Severity.h"

#include <QMap>
#include <QString>

namespace zarvo {

// What a subsystem needs to tell the person something. The composition root hands each subsystem the
// notification store; tests hand a recording one. Callable from any thread.
class Notifier
{
public:
    using UserInfo = QMap<QString, QString>;

    virtual ~Notifier() = default;

    // Records and shows the message (as a desktop banner too when asked); false when it was dropped.
    virtual bool notify(
        Severity severity, const QString& message, bool raiseBanner = false, const UserInfo& bannerUserInfo = {})
        = 0;
    // A desktop banner alone, without a record; `identifier` lets it be withdrawn.
    virtual void postSystemBanner(
        const QString& title, const QString& body, const QString& identifier, const UserInfo& userInfo)
        = 0;
    virtual void withdrawSystemBanner(const QString& identifier) = 0;
};

} // namespace zarvo
