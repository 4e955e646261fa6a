// Runs on a private bus (with-private-bus.sh): python3-dbusmock's notification daemon when a case wants one,
// a scripted helper on a real socket, and the GeoClue2 fake for the launch-time request.
#include "ZarvoClient/Backend/Device/Permissions.h"
#include "RecordingNotifier.h"

#include "BusService.h"
#include "GeoClueFake.h"
#include "ScriptedHelperServer.h"
#include "SystemSettingsFile.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Device/LocationProvider.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/HelperRegistration.h"
#include "ZarvoPlatform/SystemBanners.h"

#include <QDBusConnection>
#include <QFile>

#include <future>
#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using State = PermissionStatus::State;

class FixedRegistration final : public HelperRegistration
{
public:
    explicit FixedRegistration(HelperRegistrationStatus status)
        : m_status(status)
    {
    }
    HelperRegistrationStatus status() const override { return m_status; }
    std::expected<void, HelperRegistrationError> registerService() override { return {}; }
    std::expected<void, HelperRegistrationError> openApprovalSettings() override { return {}; }

private:
    HelperRegistrationStatus m_status;
};

// The audit's rows, serving the event loop (and with it the scripted helper) while the audit runs.
QList<PermissionStatus> runAudit(Permissions& permissions)
{
    auto promise = std::make_shared<std::promise<QList<PermissionStatus>>>();
    auto rows = promise->get_future();
    permissions.audit([promise](QList<PermissionStatus> result) { promise->set_value(std::move(result)); });
    EXPECT_TRUE(waitUntil([&] { return rows.wait_for(0s) == std::future_status::ready; }));
    return rows.get();
}

QStringList ids(const QList<PermissionStatus>& rows)
{
    QStringList list;
    for (const PermissionStatus& row : rows)
        list.append(row.id);
    return list;
}

TEST(PermissionsTest, notificationRow_followsWhetherANotificationServiceAnswers)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    struct Case
    {
        const char* name;
        bool service;
        State state;
        const char* consequence;
    };
    const Case cases[] = {
        { "no service", false, State::denied, "will only appear inside the app" },
        { "service answers", true, State::granted, "appear as desktop notifications." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto daemon = c.service ? std::make_unique<BusService>("org.freedesktop.Notifications",
                                QStringList { "-m", "dbusmock", "--template", "notification_daemon" })
                                      : nullptr;
        ASSERT_TRUE(!daemon || daemon->started());
        Permissions permissions({ std::shared_ptr<SystemBanners>(SystemBanners::create()), {}, {}, nullptr, {} });

        const QList<PermissionStatus> rows = runAudit(permissions);

        ASSERT_EQ(ids(rows), (QStringList { "notifications", "full-disk-access", "helper", "agent-package" }));
        EXPECT_EQ(rows[0].name, "Notifications");
        EXPECT_EQ(rows[0].state, c.state);
        EXPECT_TRUE(rows[0].consequence.contains(c.consequence)) << rows[0].consequence.toStdString();
        EXPECT_EQ(rows[0].settingsURL, std::optional<QString>("settings:notifications"));
        EXPECT_EQ(rows[1].state, State::notRequired);
        EXPECT_EQ(rows[1].settingsURL, std::nullopt);
    }
}

TEST(PermissionsTest, helperRow_grantedOnlyWhenTheUnitIsEnabledAndAnswersWithTheCurrentVersion)
{
    struct Case
    {
        const char* name;
        HelperRegistrationStatus unit;
        int replyCode; // -1: the helper hangs up instead of answering
        int version;
        State state;
        const char* consequence;
    };
    const Case cases[] = {
        { "enabled and current", HelperRegistrationStatus::Enabled, 0, helperProtocolVersion, State::granted,
            "Carries out the steps" },
        { "enabled, older version", HelperRegistrationStatus::Enabled, 0, helperProtocolVersion - 1, State::denied,
            "Installed, but not" },
        { "enabled, hangs up", HelperRegistrationStatus::Enabled, -1, helperProtocolVersion, State::denied,
            "Installed, but not" },
        { "disabled but answering", HelperRegistrationStatus::NotRegistered, 0, helperProtocolVersion, State::denied,
            "Not installed" },
        { "no unit", HelperRegistrationStatus::NotFound, 0, helperProtocolVersion, State::denied, "Not installed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHelperServer helper([&c](const HelperCall&) -> std::optional<HelperReply> {
            return HelperReply { c.replyCode, QString::number(c.version) };
        });
        auto registration = std::make_shared<FixedRegistration>(c.unit);
        HelperClient client(HelperClient::Settings { helper.socketPath(), {}, registration });
        Permissions permissions(
            { nullptr, [&client] { return client.ping(); }, registration, nullptr, [](SettingsPane) {} });

        const QList<PermissionStatus> rows = runAudit(permissions);

        ASSERT_EQ(ids(rows), (QStringList { "notifications", "full-disk-access", "helper", "agent-package" }));
        EXPECT_EQ(rows[2].id, "helper");
        EXPECT_EQ(rows[2].name, "Background service");
        EXPECT_EQ(rows[2].state, c.state);
        EXPECT_TRUE(rows[2].consequence.startsWith(c.consequence)) << rows[2].consequence.toStdString();
        EXPECT_EQ(rows[2].settingsURL, std::nullopt);
    }
}

// The row reads the machine's settings file: no keyring named, a named one missing, one in place.
TEST(PermissionsTest, agentPackageRow_saysWhatAnAdministratorMustInstallWhere)
{
    const QString settingsFile = processRoot() + "/etc/zarvo-client/client.conf";
    const QString keyring = processRoot() + "/keyrings/agent.gpg";
    struct Case
    {
        const char* name;
        QByteArray settings;
        bool keyringThere;
        State state;
        QStringList says;
    };
    const Case cases[] = {
        { "no settings file", {}, false, State::denied,
            { "cannot be verified", "no vendor keyring is configured", "agent_keyring", settingsFile } },
        { "keyring not named", "agent_keyring =\n", true, State::denied,
            { "cannot be verified", "no vendor keyring is configured", "agent_keyring", settingsFile } },
        { "named keyring missing", "agent_keyring = " + keyring.toUtf8() + "\n", false, State::denied,
            { "cannot be verified", keyring, "is missing", settingsFile } },
        { "named keyring there", "agent_keyring = " + keyring.toUtf8() + "\n", true, State::granted,
            { "vendor keyring" } },
    };
    const SystemSettingsFile file(settingsFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.remove();
        QFile::remove(keyring);
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(file.write(c.settings));
        }
        if (c.keyringThere) {
            ASSERT_TRUE(Files::writeBytes("keyring", keyring));
        }
        Permissions permissions({ nullptr, {}, nullptr, nullptr, [](SettingsPane) {} });

        const QList<PermissionStatus> rows = runAudit(permissions);

        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[3].id, "agent-package");
        EXPECT_EQ(rows[3].state, c.state);
        for (const QString& words : c.says)
            EXPECT_TRUE(rows[3].consequence.contains(words)) << rows[3].consequence.toStdString();
    }
}

TEST(PermissionsTest, openSettings_opensOnlyTheFixedPanes)
{
    struct Case
    {
        std::optional<QString> url;
        std::optional<SettingsPane> opened;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "settings:notifications", SettingsPane::notifications },
        { "settings:location", SettingsPane::location },
        { "", std::nullopt },
        { "not a url", std::nullopt },
        { "x-apple.systempreferences:com.apple.preference.notifications", std::nullopt },
        { "settings:notifications --exec=/bin/sh", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "https://example.com/settings:location", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)").toStdString());
        QList<SettingsPane> opened;
        Permissions permissions(
            { nullptr, {}, nullptr, nullptr, [&opened](SettingsPane pane) { opened.append(pane); } });

        permissions.openSettings(c.url);

        EXPECT_EQ(opened, c.opened ? QList<SettingsPane> { *c.opened } : QList<SettingsPane> {});
    }
}

TEST(PermissionsTest, requestGrantable_asksForLocationOnlyWithAnActiveAccountAndBothSwitchesOn)
{
    GeoClueFake geoclue;
    ASSERT_TRUE(geoclue.started());
    struct Case
    {
        const char* name;
        bool account;
        bool sharing;
        bool location;
        bool asks; // the service hears from the client
    };
    const Case cases[] = {
        { "no account", false, true, true, false },
        { "sharing off", true, false, true, false },
        { "location off", true, true, false, false },
        { "account and both switches", true, true, true, true },
    };
    RecordingNotifier notifier;
    LocationProvider location(notifier, QStringLiteral("com.tessarivane.vpn.client"), [](SettingsPane) {});
    Permissions permissions({ nullptr, {}, nullptr, &location, [](SettingsPane) {} });
    QStringList marks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.account) {
            ASSERT_TRUE(Accounts::save("ana@example.com", "Example", "device-1", "wss://example.com/ws", {}));
        }
        Preferences::setShareDeviceStatistics(c.sharing);
        Preferences::setValue(QStringLiteral("stats.location"), c.location);

        permissions.requestGrantable();

        if (c.asks) {
            ASSERT_TRUE(waitUntil(
                [&] { return location.authorization() == LocationProvider::Authorization::authorizedAlways; }));
            EXPECT_EQ(geoclue.calls().count("Start"), 1);
        } else {
            ASSERT_TRUE(geoclue.mark(c.name));
            marks.append(QStringLiteral("Mark ") + c.name);
            EXPECT_EQ(geoclue.calls(), marks); // nothing but the marks
        }
    }
}

} // namespace
} // namespace zarvo::test
