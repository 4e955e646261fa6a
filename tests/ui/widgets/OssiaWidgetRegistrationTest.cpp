#include "TestSupport.h"
#include "WidgetFakes.h"

#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/UI/Widgets/Ossia/OssiaMark.h"
#include "ZarvoClient/UI/Widgets/Ossia/OssiaWidget.h"
#include "ZarvoClient/UI/Widgets/Ossia/OssiaWidgetView.h"
#include "ZarvoClient/UI/Widgets/OssiaWidgetRegistration.h"
#include "ZarvoClient/UI/Widgets/WidgetHost.h"
#include "ZarvoClient/UI/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Widgets/WidgetViewFactory.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zarvo;

namespace {

TEST(OssiaWidgetRegistration, TheAssistantHasItsViewMarkAndWindowWithoutHeader)
{
    WidgetViewFactory factory;
    OssiaChat chat([] {});
    registerOssiaWidgetView(factory, chat);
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
    services.storedPolicy = [&reads] {
        ++reads;
        return OssiaPolicyRecord::disabled();
    };
    OssiaWidget widget(services, true);
    test::FakePageModel model;
    bindOssiaWidget(widget, model);
    EXPECT_FALSE(widget.ossiaEnabled());

    struct Step
    {
        const char* name;
        std::function<void()> act;
        bool enabled;
        int reads;
    };
    const Step steps[] = {
        { "connection change", [&] { model.set(ConnectionState::connected, false, false); }, false, 0 },
        { "policy enabling", [&] { model.applyPolicy(true); }, true, 1 },
        { "same policy again", [&] { model.applyPolicy(true); }, true, 2 },
        { "policy disabling", [&] { model.applyPolicy(false); }, false, 3 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(widget.ossiaEnabled(), step.enabled);
        EXPECT_EQ(reads, step.reads);
    }
}

} // namespace
