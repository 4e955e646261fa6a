#include "ZarvoClient/UI/Model/AppModel.h"

namespace zarvo {

void AppModel::handle(const AppEvent& event)
{
    m_protection.apply(event);
    std::visit([this](const auto& payload) { apply(payload); }, event);
    m_transfer.handle(event);
    m_assistant.handle(event);
    m_remoteDesktop.handle(event);
}

// The features' events.

void AppModel::apply(const AppEvents::vpnStatus& event)
{
    m_connection.apply(event);
}

void AppModel::apply(const AppEvents::vpnSession& event)
{
    m_session.apply(event);
}

void AppModel::apply(const AppEvents::vpnTraffic& event)
{
    m_session.apply(event);
}

void AppModel::apply(const AppEvents::autoConnectWaiting& event)
{
    m_connection.apply(event);
}

void AppModel::apply(const AppEvents::totpQR& event)
{
    m_accounts.apply(event);
}

void AppModel::apply(const AppEvents::notification& event)
{
    m_notifications.apply(event);
}

void AppModel::apply(const AppEvents::accountRemovedByServer&)
{
    update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
    m_accounts.clearTwoFactorPrompts();
    m_connection.clearConnectionIssue();
    loadStartupPayload([this] { update(m_route, AppRoute::accounts(), &AppModel::routeChanged); });
}

void AppModel::apply(const AppEvents::refreshAppVariables&)
{
    loadStartupPayload();
}

void AppModel::apply(const AppEvents::pageRefresh&)
{
    runStartup();
}

} // namespace zarvo
