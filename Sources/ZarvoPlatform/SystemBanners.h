#pragma once

#include "ZarvoPlatform/BannerError.h"

#include <QMap>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace zarvo {

using BannerUserInfo = QMap<QString, QString>;

struct BannerRequest
{
    QString title;
    QString body;
    QString identifier; // a banner posted again with the same identifier replaces the earlier one
    BannerUserInfo userInfo;
};

// The user clicked a banner of this process.
struct BannerResponse
{
    QString identifier;
    BannerUserInfo userInfo;
};

// Desktop banners of the system's notification service. Callable from any thread; results and
// responses arrive on the GUI thread.
class SystemBanners
{
public:
    using PostResult = std::expected<void, BannerError>;

    virtual ~SystemBanners() = default;

    // Asks the service now; why banners cannot be shown when they cannot.
    virtual std::expected<void, BannerError> authorization() = 0;
    // Shows the banner at once, with the system's default sound; `done` gets the outcome.
    virtual void post(BannerRequest request, std::function<void(const PostResult&)> done) = 0;
    // Takes back a shown banner of this process; an unknown identifier is ignored.
    virtual void withdraw(const QString& identifier) = 0;
    // Called for each click on a banner of this process, with the user info it was posted with.
    virtual void setResponseHandler(std::function<void(const BannerResponse&)> handler) = 0;

    // The implementation of this platform.
    static std::unique_ptr<SystemBanners> create();
};

} // namespace zarvo
