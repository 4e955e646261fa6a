#include "ZarvoClient/Backend/Wiring/AgentNeighbours.h"

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/TransientNetwork.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"

#include <QNetworkRequest>

namespace zarvo {

HelperAgentControl::HelperAgentControl(HelperClient& helper)
    : m_helper(helper)
{
}

std::expected<QVariantMap, HelperError> HelperAgentControl::wazuhStatus()
{
    return m_helper.wazuhStatus();
}

std::expected<QString, HelperError> HelperAgentControl::wazuhService(const QString& action)
{
    return m_helper.wazuhService(action);
}

std::expected<QString, HelperError> HelperAgentControl::wazuhSetManager(const QString& address)
{
    return m_helper.wazuhSetManager(address);
}

std::expected<QString, HelperError> HelperAgentControl::wazuhImportKey(const QString& key)
{
    return m_helper.wazuhImportKey(key);
}

std::expected<QString, HelperError> HelperAgentControl::wazuhInstall(const QString& packagePath)
{
    return m_helper.wazuhInstall(packagePath);
}

QNetworkReply* ClientAgentNetwork::get(const QNetworkRequest& request, QObject& context)
{
    auto* network = context.findChild<TransientNetwork*>();
    if (!network)
        network = new TransientNetwork(&context);
    QNetworkRequest secured(request);
    secured.setSslConfiguration(NetworkSecurity::sslConfiguration());
    return network->get(secured);
}

SecurityAgentEnrollment::SecurityAgentEnrollment(SecurityAgent& agent)
    : m_agent(agent)
{
}

void SecurityAgentEnrollment::applyEnrollment(const QString& key, const QString& manager)
{
    m_agent.applyEnrollment(key, manager);
}

} // namespace zarvo
