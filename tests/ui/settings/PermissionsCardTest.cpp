#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCard.h"

#include "CardServiceFakes.h"
#include "GuiThreadReads.h"
#include "Render.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/HelperInstall.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/EndpointAgentSection.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Model/SettingsCardBinding.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using State = PermissionStatus::State;
using Origin = LatestAnswer::Origin;

PermissionStatus row(const QString& id, State state, std::optional<QString> url = std::nullopt)
{
    return { id, id + QStringLiteral(" name"), id + QStringLiteral(" consequence"), state, std::move(url) };
}

SecurityAgentStatus agent(bool installed, bool running)
{
    SecurityAgentStatus status;
    status.installed = installed;
    status.running = running;
    return status;
}

QList<PermissionStatus> audit(State notifications, State helper)
{
    return { row(QStringLiteral("notifications"), notifications, QStringLiteral("settings:notifications")),
        row(QStringLiteral("full-disk-access"), State::notRequired), row(QStringLiteral("helper"), helper) };
}

class PermissionsCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const test::TestsOwnReads own;
        AppPaths::bootstrap();
    }

    QString subtitle() const { return card.card().findChild<QLabel*>(QStringLiteral("cardSubtitle"))->text(); }
    QWidget* rowWidget(const QString& id) const { return card.findChild<QWidget*>(QStringLiteral("permission.") + id); }
    QPushButton* button(const QString& name, QWidget* within) const
    {
        return within ? within->findChild<QPushButton*>(name) : nullptr;
    }

    test::TestClock clock;
    SettingsFiles files;
    SettingsPageState page { files, clock };
    test::FakePermissionsServices fakes;
    PermissionsCard card { page, fakes.services() };
};

TEST_F(PermissionsCardTest, subtitleSumsUpWhatIsMissing)
{
    struct Case
    {
        const char* name;
        QList<PermissionStatus> permissions;
        SecurityAgentStatus agent;
        QString expected;
    };
    const Case cases[] = {
        { "before the first audit", {}, agent(true, true), QStringLiteral("Checking…") },
        { "two denied, agent running", audit(State::denied, State::denied), agent(true, true),
            QStringLiteral("2 permissions missing") },
        { "one denied, agent stopped", audit(State::denied, State::granted), agent(true, false),
            QStringLiteral("1 permission missing, endpoint security stopped") },
        { "nothing denied, agent missing", audit(State::notDetermined, State::granted), agent(false, false),
            QStringLiteral("endpoint security not installed") },
        { "nothing denied, agent running", audit(State::granted, State::granted), agent(true, true),
            QStringLiteral("Everything needed is granted") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PermissionsCard::subtitle(c.permissions, c.agent), c.expected);
    }
}

TEST_F(PermissionsCardTest, rowsGoToTheirGroups_withOpenAndInstallOnlyWhereTheyHelp)
{
    card.refresh(Origin::user);
    EXPECT_EQ(subtitle(), QStringLiteral("Checking…"));
    ASSERT_EQ(fakes.audits.size(), 1);
    fakes.audits[0](audit(State::denied, State::denied));
    // The agent has not answered yet: its starting value counts as not installed.
    EXPECT_EQ(subtitle(), QStringLiteral("2 permissions missing, endpoint security not installed"));

    QWidget* granted = card.findChild<QWidget*>(QStringLiteral("grantedRows"));
    QWidget* helperGroup = card.findChild<QWidget*>(QStringLiteral("helperRows"));
    ASSERT_TRUE(granted && helperGroup);
    EXPECT_TRUE(granted->findChild<QWidget*>(QStringLiteral("permission.notifications")));
    EXPECT_FALSE(granted->findChild<QWidget*>(QStringLiteral("permission.helper")));
    EXPECT_TRUE(helperGroup->findChild<QWidget*>(QStringLiteral("permission.helper")));

    EXPECT_TRUE(button(QStringLiteral("open"), rowWidget(QStringLiteral("notifications"))));
    EXPECT_FALSE(button(QStringLiteral("open"), rowWidget(QStringLiteral("full-disk-access"))));
    QPushButton* install = button(QStringLiteral("install"), rowWidget(QStringLiteral("helper")));
    ASSERT_TRUE(install);
    button(QStringLiteral("open"), rowWidget(QStringLiteral("notifications")))->click();
    EXPECT_EQ(fakes.openedSettings, (QList<std::optional<QString>> { QStringLiteral("settings:notifications") }));

    fakes.reloads[0](agent(true, true), {});
    card.card().setAnimationDuration(0);
    card.card().toggle();
    card.resize(480, card.sizeHint().height());
    test::render(card, QStringLiteral("settings-permissions-denied"));

    // A granted row offers neither button, even with a settings link; files on disk take "Install" away.
    fakes.helperInstalled = true;
    card.refresh(Origin::user);
    fakes.audits.last()(audit(State::granted, State::denied));
    EXPECT_FALSE(button(QStringLiteral("open"), rowWidget(QStringLiteral("notifications"))));
    EXPECT_FALSE(button(QStringLiteral("install"), rowWidget(QStringLiteral("helper"))));
    EXPECT_EQ(subtitle(), QStringLiteral("1 permission missing"));
}

TEST_F(PermissionsCardTest, periodicRefreshesNeverOverlap_andAnOvertakenAnswerIsDropped)
{
    card.refresh(Origin::periodic);
    card.refresh(Origin::periodic);
    EXPECT_EQ(fakes.audits.size(), 1) << "a tick while the audit runs starts no second one";
    EXPECT_EQ(fakes.reloads.size(), 1) << "nor a second agent reload";

    fakes.audits[0](audit(State::denied, State::granted));
    fakes.reloads[0](agent(true, true), {});
    card.refresh(Origin::periodic);
    ASSERT_EQ(fakes.audits.size(), 2);
    ASSERT_EQ(fakes.reloads.size(), 2);

    // "Re-check" goes ahead; the tick's answer, older, arrives last and is dropped.
    card.findChild<QPushButton*>(QStringLiteral("recheck"))->click();
    ASSERT_EQ(fakes.audits.size(), 3);
    fakes.audits[2](audit(State::granted, State::granted));
    fakes.audits[1](audit(State::denied, State::denied));
    EXPECT_EQ(card.permissions(), audit(State::granted, State::granted));

    card.agentSection().refresh(Origin::user);
    ASSERT_EQ(fakes.reloads.size(), 3);
    fakes.reloads[2](agent(true, true), {});
    fakes.reloads[1](agent(false, false), {});
    EXPECT_TRUE(card.agentSection().status().running);
    EXPECT_EQ(subtitle(), QStringLiteral("Everything needed is granted"));

    card.refresh(Origin::periodic);
    EXPECT_EQ(fakes.audits.size(), 4) << "the overtaken answer left nothing in flight";
    EXPECT_EQ(fakes.reloads.size(), 4);

    // The same answer again keeps the very controls the user may be clicking.
    QWidget* shownRow = rowWidget(QStringLiteral("notifications"));
    QWidget* shownSwitch = card.findChild<QWidget*>(QStringLiteral("agentEnabledSwitch"));
    ASSERT_TRUE(shownRow && shownSwitch);
    fakes.audits[3](audit(State::granted, State::granted));
    fakes.reloads[3](agent(true, true), {});
    EXPECT_EQ(rowWidget(QStringLiteral("notifications")), shownRow);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("agentEnabledSwitch")), shownSwitch);
}

TEST_F(PermissionsCardTest, testNotificationAndHelperInstallReportWhatReallyHappened)
{
    card.findChild<QPushButton*>(QStringLiteral("testNotification"))->click();
    ASSERT_EQ(fakes.banners.size(), 1);
    EXPECT_EQ(fakes.banners[0],
        std::pair(QStringLiteral("Zarvo Client"),
            QStringLiteral("Test notification — if you can see this, banners are working.")));
    EXPECT_FALSE(page.feedback()) << "nothing is claimed before the desktop answered";

    struct Case
    {
        const char* name;
        std::expected<void, BannerError> outcome;
        SettingsPageState::Feedback expected;
    };
    const Case banners[] = {
        { "shown", {},
            { QStringLiteral("Posted. If no banner appears, your desktop is suppressing it — check Settings ▸ "
                             "Notifications and Do Not Disturb."),
                false } },
        { "not shown",
            std::unexpected(BannerError { BannerError::Code::unavailable, QStringLiteral("no notification service") }),
            { QStringLiteral("No banner was shown: no notification service"), true } },
    };
    for (const Case& c : banners) {
        SCOPED_TRACE(c.name);
        card.sendTestNotification();
        fakes.bannerAnswers.last()(c.outcome);
        EXPECT_EQ(page.feedback(), c.expected);
    }

    const struct
    {
        const char* name;
        std::expected<QString, PermissionsActionError> outcome;
        SettingsPageState::Feedback expected;
    } installs[] = {
        { "refused",
            std::unexpected(PermissionsActionError::ofHelper(
                HelperInstallError(QStringLiteral("Unit zarvo-helper.socket is masked.")))),
            { QStringLiteral("The background service could not be installed (Unit zarvo-helper.socket is masked). "
                             "Reinstall the zarvo-client package, then choose Install again."),
                true } },
        { "installed", QStringLiteral("Background service restarted at v8"),
            { QStringLiteral("Background service restarted at v8"), false } },
    };
    for (const auto& c : installs) {
        SCOPED_TRACE(c.name);
        const qsizetype audits = fakes.audits.size();
        card.installHelper();
        // Said at once: the install may wait on an administrator's prompt.
        ASSERT_TRUE(page.feedback());
        EXPECT_TRUE(page.feedback()->text.startsWith(QStringLiteral("Installing the background service")));
        EXPECT_FALSE(page.feedback()->isError);
        card.installHelper();
        ASSERT_EQ(fakes.helperInstalls.size(), 1) << "one install at a time";
        fakes.helperInstalls.takeFirst()(c.outcome);
        EXPECT_EQ(page.feedback(), c.expected);
        EXPECT_EQ(fakes.audits.size(), audits + 1) << "the rows are checked again after the install";
    }
}

TEST_F(PermissionsCardTest, enablingTheTunnelService_opensTheCard_runsOnceAtATime_andSaysHowItWent)
{
    const struct
    {
        const char* name;
        std::expected<void, PermissionsActionError> outcome;
        SettingsPageState::Feedback expected;
    } cases[] = {
        { "no administrator allowed it",
            std::unexpected(
                PermissionsActionError::ofTunnelService({ TunnelServiceInstallError::Code::needsUserApproval, {} })),
            { QStringLiteral(
                  "The tunnel service is still off: switching it on needs an administrator's approval. Try again "
                  "and approve it when your system asks, or ask your administrator."),
                true } },
        { "enabled", {}, { QStringLiteral("Tunnel service enabled. Connect again from the network page."), false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (card.card().isExpanded())
            card.card().toggle();
        card.enableTunnelService();
        card.enableTunnelService();
        EXPECT_TRUE(card.card().isExpanded());
        ASSERT_EQ(fakes.tunnelServiceEnables.size(), 1) << "one enabling at a time";
        EXPECT_EQ(
            page.feedback(), (SettingsPageState::Feedback { QStringLiteral("Enabling the tunnel service…"), false }));
        fakes.tunnelServiceEnables.takeFirst()(c.outcome);
        EXPECT_EQ(page.feedback(), c.expected);
    }
}

TEST(TunnelServiceFailureTest, aRefusedApprovalSaysWhatToDo_otherFailuresTheirReasonAndANextStep)
{
    using Error = TunnelServiceInstallError;
    EXPECT_EQ(PermissionsActionError::ofTunnelService(Error { Error::Code::needsUserApproval, {} }).description(),
        QStringLiteral("The tunnel service is still off: switching it on needs an administrator's approval. Try again "
                       "and approve it when your system asks, or ask your administrator."));
    EXPECT_EQ(PermissionsActionError::ofTunnelService(
                  Error { Error::Code::failed, QStringLiteral("the tunnel service is not installed") })
                  .description(),
        QStringLiteral("The tunnel service could not be enabled: the tunnel service is not installed. Reinstall "
                       "Zarvo Client or ask your administrator, then connect again."));
}

TEST(HelperInstallOutcomeTest, saysWhatTheInstallOrTheRepairDid)
{
    using Outcome = HelperRepair::Outcome;
    const QString stillDown = QStringLiteral("The background service did not come back after a restart. Confirm the "
                                             "administrator prompt that opened, then choose Re-check.");
    const struct
    {
        const char* name;
        std::expected<HelperInstall, HelperInstallError> installed;
        std::expected<QString, QString> expected;
    } cases[] = {
        { "registered", HelperInstall { true, std::nullopt }, QStringLiteral("Background service installed") },
        { "up to date", HelperInstall { false, HelperRepair { Outcome::upToDate, 8, 0 } },
            QStringLiteral("Background service installed and up to date (v8)") },
        { "restarted", HelperInstall { false, HelperRepair { Outcome::restarted, 8, 2 } },
            QStringLiteral("Background service restarted at v8") },
        { "did not come back", HelperInstall { false, HelperRepair { Outcome::stillDown, 0, 4, true } },
            std::unexpected(stillDown) },
        { "did not come back, and no prompt could open",
            HelperInstall { false, HelperRepair { Outcome::stillDown, 0, 4, false } },
            std::unexpected(QStringLiteral("The background service did not come back after a restart, and no "
                                           "administrator prompt could open because pkexec is not installed. Install "
                                           "the pkexec package, then choose Install again.")) },
        { "no prompt could open",
            std::unexpected(HelperInstallError(
                HelperRegistrationError { HelperRegistrationError::Code::noApprovalPrompt, {} }.description())),
            std::unexpected(QStringLiteral("The background service could not be installed (no administrator prompt "
                                           "could open: pkexec is not installed). Reinstall the zarvo-client package, "
                                           "then choose Install again.")) },
        { "registration failed",
            std::unexpected(HelperInstallError(QStringLiteral("Unit zarvo-helper.socket not found."))),
            std::unexpected(QStringLiteral("The background service could not be installed (Unit zarvo-helper.socket "
                                           "not found). Reinstall the zarvo-client package, then choose Install "
                                           "again.")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        using Shown = std::expected<QString, QString>;
        const auto outcome = SettingsCardBinding::helperInstallOutcome(c.installed);
        const Shown shown = outcome ? Shown(*outcome) : Shown(std::unexpect, outcome.error().description());
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(HelperInstallFailureTest, eachFailureSaysWhatToDo)
{
    struct Case
    {
        const char* name;
        HelperInstallError error;
        QString expected;
    };
    const Case cases[] = {
        { "waits for approval", HelperInstallError(HelperError::refused(QStringLiteral("helper_requires_approval"))),
            QStringLiteral("The background service waits for an administrator's approval. Confirm it in the prompt "
                           "that opened, then choose Re-check.") },
        { "not running", HelperInstallError(HelperError::notRunning()), HelperError::notRunning().description() },
        { "systemctl refused", HelperInstallError(QStringLiteral("Unit zarvo-helper.socket not found.")),
            QStringLiteral("The background service could not be installed (Unit zarvo-helper.socket not found). "
                           "Reinstall the zarvo-client package, then choose Install again.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PermissionsActionError::ofHelper(c.error).description(), c.expected);
    }
}

TEST_F(PermissionsCardTest, refreshesEveryThreeSecondsOnlyWhileOnScreen)
{
    card.show();
    EXPECT_EQ(fakes.audits.size(), 1);
    EXPECT_EQ(fakes.reloads.size(), 1);
    fakes.audits[0](audit(State::granted, State::granted));
    fakes.reloads[0](agent(true, true), {});
    card.card().toggle(); // folding changes nothing
    ASSERT_TRUE(test::waitUntil([&] { return fakes.audits.size() == 2 && fakes.reloads.size() == 2; }));
    fakes.audits[1](audit(State::granted, State::granted));
    fakes.reloads[1](agent(true, true), {});

    auto* timer = card.findChild<QTimer*>(QStringLiteral("refreshTimer"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 3000);
    card.hide();
    EXPECT_FALSE(timer->isActive()) << "no refresh after the page left the screen";
}

} // namespace
} // namespace zarvo
