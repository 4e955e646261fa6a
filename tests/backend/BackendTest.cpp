#include "ZarvoClient/Backend/Backend.h"

#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(Backend, start_installsItsServices_stopRemovesThem)
{
    AppPaths::bootstrap();
    Backend backend;
    EXPECT_FALSE(InstalledInstance<ServerSocket>::isInstalled());

    backend.start();
    ASSERT_TRUE(backend.isStarted());
    EXPECT_EQ(&ServerSocket::shared(), &backend.serverSocket());
    EXPECT_EQ(&CompanyPolicy::shared(), &backend.policy());
    EXPECT_EQ(&HelperClient::shared(), &backend.helperClient());
    EXPECT_EQ(&SystemExtensionInstaller::shared(), &backend.extensionInstaller());
    EXPECT_EQ(&NETunnelManager::shared(), &backend.tunnelManager());

    backend.stop();
    EXPECT_FALSE(backend.isStarted());
    EXPECT_FALSE(InstalledInstance<ServerSocket>::isInstalled());
    EXPECT_FALSE(InstalledInstance<CompanyPolicy>::isInstalled());
    EXPECT_FALSE(InstalledInstance<HelperClient>::isInstalled());
    EXPECT_FALSE(InstalledInstance<NETunnelManager>::isInstalled());
}

TEST(Backend, policyFollowsTheAccountStore)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(Files::writeBytes(R"({"version":5,"device_id":"ab-12"})", CompanyPolicy::policyURL("ab-12")));
    Backend backend;
    backend.start();
    EXPECT_EQ(backend.policy().status().version, 0);

    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "ab-12", "wss://acme/ws", std::nullopt));
    EXPECT_EQ(backend.policy().status().version, 5);
}

} // namespace
} // namespace zarvo
