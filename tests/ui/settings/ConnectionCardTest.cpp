#include "ZarvoClient/UI/Features/Settings/ConnectionCard.h"
#include "SettingsFakes.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace zarvo {
namespace {

using test::SettingsHarness;
using test::waitUntil;

TEST(ConnectionCardTest, ForceDisconnectMarksTheModelUntilTheTunnelReportsItStopped)
{
    SettingsHarness h;
    auto* disconnecting = h.find<QLabel>(QStringLiteral("disconnectingNote"));
    ASSERT_NE(disconnecting, nullptr);
    EXPECT_TRUE(disconnecting->isHidden());

    h.find<QPushButton>(QStringLiteral("forceDisconnect"))->click();
    EXPECT_EQ(h.tunnel.calls, QStringList { "forceDisconnect" });
    EXPECT_TRUE(h.harness.model.connection().isDisconnecting());
    EXPECT_FALSE(disconnecting->isHidden());
    EXPECT_FALSE(h.feedback().has_value());

    h.harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } });
    EXPECT_FALSE(h.harness.model.connection().isDisconnecting());
    EXPECT_TRUE(disconnecting->isHidden());
}

TEST(ConnectionCardTest, TheBackEndIsTickedOnlyWhileTheTunnelServiceRuns)
{
    struct Case
    {
        const char* name;
        bool running;
        const char* mark;
        const char* absentMark;
        QString words;
    };
    const Case cases[] = {
        { "running", true, "serviceRunning", "serviceMissing", QStringLiteral("Managed by the Zarvo tunnel service") },
        { "missing", false, "serviceMissing", "serviceRunning",
            QStringLiteral("The Zarvo VPN service is not available on this computer. Reinstall the zarvo-client "
                           "package, then connect again.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        h.tunnel.serviceRunning = c.running;
        auto* state = h.find<QLabel>(QStringLiteral("backEndManager"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->text(), c.words);
        EXPECT_NE(h.page().findChild<QWidget*>(QString::fromLatin1(c.mark)), nullptr);
        EXPECT_EQ(h.page().findChild<QWidget*>(QString::fromLatin1(c.absentMark)), nullptr);
    }
}

// Cancel answers the removal's question by default: Return, Escape or a click on it removes nothing.
TEST(ConnectionCardTest, CancellingTheRemovalCallsNothing)
{
    const struct
    {
        const char* name;
        std::function<void(QMessageBox&)> answer;
    } answers[] = {
        { "Cancel clicked", [](QMessageBox& box) { box.findChild<QPushButton*>(QStringLiteral("cancel"))->click(); } },
        { "Return", [](QMessageBox&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); } },
        { "Escape", [](QMessageBox&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); } },
    };
    for (const auto& c : answers) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        auto* card = h.page().findChild<ConnectionCard*>();
        ASSERT_NE(card, nullptr);
        h.page().show();
        h.page().activateWindow();
        ASSERT_TRUE(waitUntil([&] { return h.page().isActiveWindow(); }));
        h.find<QPushButton>(QStringLiteral("removeVPNConfiguration"))->click();
        QPointer<QMessageBox> confirmation = card->removalConfirmation();
        ASSERT_NE(confirmation, nullptr);
        EXPECT_TRUE(confirmation->isVisible());
        EXPECT_EQ(confirmation->text(), QStringLiteral("Remove the Zarvo VPN configuration?"));
        EXPECT_EQ(confirmation->defaultButton()->objectName(), QStringLiteral("cancel"));
        ASSERT_TRUE(waitUntil([&] { return confirmation->isAncestorOf(QApplication::focusWidget()); }));

        c.answer(*confirmation);
        ASSERT_TRUE(waitUntil([&] { return confirmation.isNull(); }));
        EXPECT_EQ(h.harness.services.calls().disconnects, 0);
        EXPECT_TRUE(h.tunnel.calls.isEmpty());
        EXPECT_FALSE(h.harness.model.connection().isDisconnecting());
    }
}

TEST(ConnectionCardTest, RemovalWaitsForTheDisconnectAndReportsWhatFailed)
{
    struct Case
    {
        const char* name;
        bool disconnectStops;
        std::expected<void, TunnelServiceInstallError> deactivation;
        QStringList tunnelCalls;
        std::optional<QString> errorStart;
    };
    const TunnelServiceInstallError refused { TunnelServiceInstallError::Code::failed,
        QStringLiteral("unit is masked") };
    const std::vector<Case> cases {
        { "removed", true, {}, { "removeConfiguration after 1 disconnect" }, std::nullopt },
        { "tunnel did not stop", false, {}, {}, QStringLiteral("The VPN did not finish disconnecting") },
        { "service stayed up", true, std::unexpected(refused), { "removeConfiguration after 1 disconnect" },
            QStringLiteral("The VPN configuration was removed, but the tunnel service could not be switched off "
                           "(unit is masked). Try again, or ask your administrator to switch it off.") },
        { "no administrator allowed it", true,
            std::unexpected(TunnelServiceInstallError { TunnelServiceInstallError::Code::needsUserApproval, {} }),
            { "removeConfiguration after 1 disconnect" },
            QStringLiteral("The VPN configuration was removed, but the tunnel service is still on: switching it off "
                           "needs an administrator's approval.") },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SettingsHarness h;
        h.harness.services.edit([&](auto& script) { script.disconnectResult = entry.disconnectStops; });
        h.tunnel.deactivation = entry.deactivation;
        auto* card = h.page().findChild<ConnectionCard*>();
        ASSERT_NE(card, nullptr);
        h.find<QPushButton>(QStringLiteral("removeVPNConfiguration"))->click();
        ASSERT_NE(card->removalConfirmation(), nullptr);
        card->removalConfirmation()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
        EXPECT_TRUE(h.harness.model.connection().isDisconnecting());
        // Nothing is removed while the tunnel may still be running.
        EXPECT_TRUE(h.tunnel.calls.isEmpty());

        ASSERT_TRUE(waitUntil([&] { return !h.harness.model.connection().isDisconnecting(); }));
        EXPECT_EQ(h.tunnel.calls, entry.tunnelCalls);
        if (entry.errorStart) {
            ASSERT_TRUE(h.feedback().has_value());
            EXPECT_TRUE(h.feedback()->isError);
            EXPECT_TRUE(h.feedback()->text.startsWith(*entry.errorStart)) << h.feedback()->text.toStdString();
        } else {
            EXPECT_FALSE(h.feedback().has_value());
        }
    }
}

} // namespace
} // namespace zarvo
