#include "NoAssistantConversations.h"
#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/UI/Features/Assistant/AssistantViewModel.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMark.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidgetView.h"
#include "ZarvoClient/UI/Features/Widgets/OssiaWidgetRegistration.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetHost.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zarvo;

namespace {

// The assistant's services with a disabled stored policy and no desktop setting.
class QuietAssistantServices final : public test::NoAssistantConversations
{
public:
    OssiaPolicyRecord storedPolicy() override { return OssiaPolicyRecord::disabled(); }
    std::optional<bool> desktopAnimations() override { return std::nullopt; }
};

TEST(OssiaWidgetRegistration, TheAssistantHasItsViewMarkAndWindowWithoutHeader)
{
    WidgetViewFactory factory;
    QuietAssistantServices services;
    AssistantViewModel assistant(services);
    registerOssiaWidgetView(factory, services, assistant);
    test::FakePageModel model;
    std::unique_ptr<QWidget> view(factory.makeView(QStringLiteral("ossia"), model));
    EXPECT_NE(qobject_cast<OssiaWidgetView*>(view.get()), nullptr);
    std::unique_ptr<QWidget> mark(factory.makeAssistantMark());
    ASSERT_NE(qobject_cast<OssiaMark*>(mark.get()), nullptr);
    EXPECT_EQ(static_cast<OssiaMark*>(mark.get())->state(), OssiaState::idle);

    const auto descriptor = WidgetRegistry::descriptor(QStringLiteral("ossia"));
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(descriptor->name, QStringLiteral("OSSIA"));
    EXPECT_FALSE(WidgetHost::showsHeader(QStringLiteral("ossia")));
}

TEST(OssiaWidgetRegistration, EveryPolicyEventReloadsTheStoredPolicyAndSetsTheFlag)
{
    int reads = 0;
    OssiaWidgetServices services;
    services.storedPolicy = [&reads](QObject*, std::function<void(OssiaPolicyRecord)> done) {
        ++reads;
        done(OssiaPolicyRecord::disabled());
    };
    OssiaWidget widget(services, true);
    QuietAssistantServices assistantServices;
    AssistantViewModel assistant(assistantServices);
    bindOssiaWidget(widget, assistant);
    const auto applyPolicy = [&assistant](bool enabled) {
        assistant.handle(AppEvents::ossiaPolicy { enabled, std::nullopt, std::nullopt });
    };
    EXPECT_FALSE(widget.ossiaEnabled());

    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool enabled;
        int reads;
    };
    const Step steps[] = {
        { "connection change", [&] { assistant.handle(AppEvents::vpnStatus { VPNRuntimeStatus::connected }); }, false,
            0 },
        { "policy enabling", [&] { applyPolicy(true); }, true, 1 },
        { "same policy again", [&] { applyPolicy(true); }, true, 2 },
        { "policy disabling", [&] { applyPolicy(false); }, false, 3 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(widget.ossiaEnabled(), step.enabled);
        EXPECT_EQ(reads, step.reads);
    }
}

} // namespace
