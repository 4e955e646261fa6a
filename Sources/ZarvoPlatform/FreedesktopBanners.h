#pragma once

#include "ZarvoPlatform/SystemBanners.h"

#include <QObject>

#include <map>
#include <mutex>

namespace zarvo {

// Banners through the freedesktop notification service ("org.freedesktop.Notifications") on the
// session bus. The service keeps only numbers, so the identifier and user info of each shown banner stay
// here until the service reports it closed. All bus work happens on the GUI thread.
class FreedesktopBanners final : public QObject, public SystemBanners
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreedesktopBanners)

public:
    // applicationName: how the service names the sender of the banners.
    // `iconName` is the application's icon in the desktop's icon theme and the name of its desktop entry.
    FreedesktopBanners(QString applicationName, QString iconName);

    std::expected<void, BannerError> authorization() override;
    void post(BannerRequest request, std::function<void(const PostResult&)> done) override;
    void withdraw(const QString& identifier) override;
    void setResponseHandler(std::function<void(const BannerResponse&)> handler) override;

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown
    {
        uint serverID = 0; // 0 while the service has not answered yet
        BannerUserInfo userInfo;
        bool withdrawn = false;
    };

    void postNow(const BannerRequest& request, const std::function<void(const PostResult&)>& done);
    void withdrawNow(const QString& identifier);
    void closeOnService(uint serverID);
    void listenToService();
    std::map<QString, Shown>::iterator findByServerID(uint id);

    const QString m_applicationName;
    const QString m_iconName;
    bool m_listening = false;
    std::map<QString, Shown> m_shown; // by identifier; GUI thread only
    std::mutex m_handlerMutex;
    std::function<void(const BannerResponse&)> m_responseHandler;
};

} // namespace zarvo
