#pragma once

#include "GuiThreadReads.h"
#include "ProtectionTestSupport.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarvo::test {

// The engine on the real policy, the real libyara and recording stand-ins for live protection and the helper.
class ProtectionEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TestsOwnReads own;
        AppPaths::bootstrap();
        ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
        m_policy = std::make_unique<CompanyPolicy>(notifier);
    }

    void TearDown() override
    {
        if (m_engine)
            policy().setEndpointProtection(nullptr);
    }

    EndpointSecurity& engine()
    {
        if (!m_engine) {
            const TestsOwnReads own;
            m_engine = std::make_shared<EndpointSecurity>(EndpointSecurity::Dependencies { policy(), yara, notifier,
                [this](const SecurityFinding& finding) {
                    criticalAlerts.append(finding.id);
                    return true;
                },
                containment, folderWatching, processes });
            policy().setEndpointProtection(m_engine);
        }
        return *m_engine;
    }

    QString edrFile(const QString& name) const { return AppPaths::edr() + QLatin1Char('/') + name; }

    // Made once the account exists, as the policy loads the active enrolment's document.
    CompanyPolicy& policy() { return *m_policy; }
    YaraEngine yara { { { QStringLiteral("libyara.so.9") }, AppPaths::yaraRulesDirectory() } };
    CallLog calls;
    std::shared_ptr<RecordingFolders> folders = std::make_shared<RecordingFolders>(calls);
    // What the engine is built with; a test may put real watching here before the engine exists.
    std::shared_ptr<FolderWatching> folderWatching = folders;
    std::shared_ptr<RecordingProcesses> processes = std::make_shared<RecordingProcesses>(calls);
    std::shared_ptr<RecordingContainment> containment = std::make_shared<RecordingContainment>();
    QStringList criticalAlerts;
    RecordingNotifier notifier;

private:
    std::unique_ptr<CompanyPolicy> m_policy;
    std::shared_ptr<EndpointSecurity> m_engine;
};

} // namespace zarvo::test
