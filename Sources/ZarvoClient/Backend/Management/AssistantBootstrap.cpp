/*
 * Gets the assistant's policy to the application each time the socket opens. A policy stored on
 * disk is published first, so listeners need not wait for the server, and then a fresh one is
 * requested. Without a complete account or a key directory neither happens.
 */
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"

#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Management/StoredAssistantPolicy.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"

namespace zarvo {

namespace {
constexpr double assistantRequestDelay = 1.0;
}

AssistantBootstrap::AssistantBootstrap(ServerSocket& socket)
    : m_socket(socket)
{
    // The listener captures this object, which must therefore live as long as the socket can call
    // it.
    m_socket.addOpenedListener([this](std::uint64_t generation) { socketOpened(generation); });
}

void AssistantBootstrap::socketOpened(std::uint64_t generation)
{
    const ServerSocket::Account account = m_socket.connectedAccount();
    if (account.companyName.isEmpty() || account.email.isEmpty())
        return;
    const std::optional<QString> keyDirectory = AppPaths::accountKeyDirectory(account.companyName, account.email);
    if (!keyDirectory)
        return;
    const QString policyFile = *keyDirectory + QStringLiteral("/ossia_policy.json");
    if (const std::optional<StoredAssistantPolicy> policy = StoredAssistantPolicy::read(policyFile)) {
        // A policy without a server falls back to the socket's API base, and a disabled one is
        // published without its token.
        EventBus::shared().publish(AppEvents::ossiaPolicy { policy->enabled,
            policy->server.value_or(m_socket.apiBase()), policy->enabled ? policy->token : std::nullopt });
    }
    m_socket.sendLater(assistantRequestDelay, generation, ManagementFrames::assistantPolicyRequest());
}

} // namespace zarvo
