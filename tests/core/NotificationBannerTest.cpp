// Runs on a private session bus with python3-dbusmock's notification daemon (with-notification-daemon.sh).
#include "ClientLogText.h"
#include "NotificationDaemonMock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// The service's bus name is also the name of its interface, and it is used as both below.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

using test::NotificationDaemonMock::callsOf;

// Counts the calls since the last reset, not since this function was entered, so `count` includes
// those a case has already made. More calls than `count` also satisfy it; a case that forbids
// extra ones has to check the number itself.
bool waitForCalls(const QString& method, int count)
{
    return test::waitUntil([&] { return callsOf(method).size() >= count; });
}

// The mock numbers banners from 1 in the order it receives them.
void clickBanner(uint serverID, const QString& action = "default")
{
    // The daemon emits the signal itself, so it comes from the service's own connection, as the
    // store demands of a click. "us" is the D-Bus signature of its arguments: an unsigned 32-bit
    // banner number and the name of the action.
    const QDBusMessage reply = test::NotificationDaemonMock::control(
        "EmitSignal", { service, "ActionInvoked", "us", QVariantList { QVariant::fromValue(serverID), action } });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Resets the daemon before each case, so that banner numbers start from 1 and calls of an earlier
// case aren't counted. The store is the one shared by the process and isn't reset here.
class NotificationBannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the case's body from running, so an unreachable bus or
        // daemon is reported here and not as a series of timeouts.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(test::NotificationDaemonMock::reset());
    }

    NotificationStore& store = NotificationStore::shared();
};

} // namespace

TEST_F(NotificationBannerTest, notifyWithBanner_sendsNotifyTitledZarvoClientWithMessageAndAction)
{
    ASSERT_TRUE(store.notify(Severity::success, "Received report.pdf.", true, { { "action", "reveal-file" } }));

    ASSERT_TRUE(waitForCalls("Notify", 1));
    const QVariantList notify = callsOf("Notify").at(0);
    // The eight arguments of the signature susssasa{sv}i, in that order.
    ASSERT_EQ(notify.size(), 8);
    EXPECT_EQ(notify[0].toString(), "Zarvo Client"); // application name
    EXPECT_EQ(notify[1].toUInt(), 0u); // replaces no earlier banner
    EXPECT_EQ(notify[2].toString(), "zarvo-client"); // the installed icon's theme name
    EXPECT_EQ(notify[3].toString(), "Zarvo Client");
    EXPECT_EQ(notify[4].toString(), "Received report.pdf.");
    // Actions are sent as a flat list of key and label in turn, so these two strings are a single
    // action: the key "default", shown as "Open".
    EXPECT_EQ(qdbus_cast<QStringList>(notify[5]), (QStringList { "default", "Open" }));
    EXPECT_EQ(qdbus_cast<QVariantMap>(notify[6]).value("desktop-entry").toString(), "zarvo-client");
    EXPECT_EQ(notify[7].toInt(), -1); // the service's own display time
}

TEST_F(NotificationBannerTest, withdraw_closesTheBannerWithTheNumberTheServiceGaveIt)
{
    struct Case
    {
        const char* name;
        bool waitForNotifyFirst; // otherwise withdrawn before the service has answered
    };
    // In the second row the service's answer with the banner's number may still be under way. The
    // store has to remember the withdrawal and send CloseNotification once it knows the number, or
    // the banner would stay on the screen.
    const Case cases[] = { { "after the service answered", true }, { "right after posting", false } };
    uint serverID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps step with the daemon's numbering, as each row posts one banner: the first expects
        // number 1, the second number 2. The same counter gives the number of calls to wait for.
        ++serverID;
        const QString identifier = QStringLiteral("zarvo.transfer.consent.%1").arg(serverID);
        store.postSystemBanner(
            "Zarvo Client", "Alice wants to send you a.txt", identifier, { { "action", "focus-app" } });
        if (c.waitForNotifyFirst) {
            ASSERT_TRUE(waitForCalls("Notify", int(serverID)));
        }
        store.withdrawSystemBanner(identifier);
        ASSERT_TRUE(waitForCalls("CloseNotification", int(serverID)));
        EXPECT_EQ(callsOf("CloseNotification").last().at(0).toUInt(), serverID);
    }
    store.withdrawSystemBanner("zarvo.transfer.consent.1"); // already withdrawn: nothing more
    store.withdrawSystemBanner("never-posted");
    // Gives the case something to wait for. This Notify is sent after the two withdrawals above,
    // so once it is logged as the third, a CloseNotification caused by them would be logged too,
    // and the number must still be 2.
    store.postSystemBanner("Zarvo Client", "marker", "marker", {});
    ASSERT_TRUE(waitForCalls("Notify", 3));
    EXPECT_EQ(callsOf("CloseNotification").size(), 2);
}

TEST_F(NotificationBannerTest, clickOnBanner_reachesHandlerWithIdentifierAndUserInfo_othersIgnored)
{
    QList<std::pair<QString, NotificationStore::UserInfo>> responses;
    store.setBannerResponseHandler([&](const QString& identifier, const NotificationStore::UserInfo& userInfo) {
        responses.append({ identifier, userInfo });
    });
    store.postSystemBanner(
        "Zarvo Client", "Possible ransomware", "detection-1", { { "action", "open-protection-rules" } });
    // The daemon must have the banner before a click on it can be emitted.
    ASSERT_TRUE(waitForCalls("Notify", 1));
    // The bus delivers signals in order: the last one is handled once the handler has seen it.
    clickBanner(99); // another program's banner
    // The right banner but an action it didn't offer: only "default" counts as a click.
    clickBanner(1, "other-action");
    clickBanner(1);
    ASSERT_TRUE(test::waitUntil([&] { return !responses.isEmpty(); }));
    // Lets a second response that is already waiting reach the handler before the number is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].first, "detection-1");
    EXPECT_EQ(responses[0].second, (NotificationStore::UserInfo { { "action", "open-protection-rules" } }));
}

TEST_F(NotificationBannerTest, bannerSettingOff_recordsButSendsNothing)
{
    Preferences::setValue("zarvo.systemBanners", false);
    ASSERT_TRUE(store.notify(Severity::info, "quiet", true));
    Preferences::setValue("zarvo.systemBanners", true);
    // Serves as the marker: it is posted after the quiet message, so when its Notify has arrived,
    // one for the quiet message would have arrived before it.
    store.notify(Severity::info, "loud", true);

    ASSERT_TRUE(waitForCalls("Notify", 1));
    QCoreApplication::processEvents();
    const auto calls = callsOf("Notify");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].at(4).toString(), "loud");
    // The setting governs the banner alone; both messages are in the log.
    EXPECT_EQ(store.all().size(), 2);
}

TEST_F(NotificationBannerTest, serviceRejectsBanner_errorIsLoggedNotReported)
{
    // Replaces the daemon's Notify with Python code that raises, so each post is answered with a
    // D-Bus error. The next reset brings the usual method back.
    const QDBusMessage replaced = test::NotificationDaemonMock::control("AddMethod",
        { service, "Notify", "susssasa{sv}i", "u",
            "raise dbus.exceptions.DBusException('too many banners', name='org.example.Error.Full')" });
    ASSERT_EQ(replaced.type(), QDBusMessage::ReplyMessage) << replaced.errorMessage().toStdString();

    // The result tells whether the message was recorded, so it is true even though the banner is
    // refused.
    EXPECT_TRUE(store.notify(Severity::error, "Tunnel failed", true));

    // The refusal may come back after notify has returned, so the file is read again on each try,
    // after the pending writes are done.
    EXPECT_TRUE(test::waitUntil([] {
        Log::waitForPendingWrites();
        QFile file(AppPaths::errorLogFile());
        return file.open(QIODevice::ReadOnly)
            && file.readAll().contains("Could not post a notification banner: too many banners\n");
    }));
    // The refusal must not become a notification of its own, which would make this 2 and could ask
    // for yet another banner.
    EXPECT_EQ(store.all().size(), 1);
}

TEST_F(NotificationBannerTest, authorisation_isTheServiceBeingThere)
{
    store.logAuthorizationState();
    EXPECT_TRUE(test::waitUntil([] {
        return test::clientLogText().contains(
            "Notification authorisation: authorized; alerts=true, banners preference=true\n");
    }));
    // With the service present, asking must leave no warning behind. The queries have to be
    // finished first, as an empty store would prove nothing before that.
    store.requestBannerAuthorization();
    store.waitForAuthorizationQueries();
    EXPECT_TRUE(store.all().isEmpty());
}

TEST_F(NotificationBannerTest, clickFromAnotherSenderThanTheNotificationService_isIgnored)
{
    QList<NotificationStore::UserInfo> responses;
    store.setBannerResponseHandler(
        [&](const QString&, const NotificationStore::UserInfo& userInfo) { responses.append(userInfo); });
    const NotificationStore::UserInfo announced { { "action", "reveal-file" }, { "path", "/home/user/report.pdf" } };
    store.postSystemBanner("Zarvo Client", "File received", "received-1", announced);
    ASSERT_TRUE(waitForCalls("Notify", 1));

    // Any program of the session can emit the service's signal under its own name.
    QDBusConnection foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "foreign");
    // Path, interface, member and banner number are those of a real click on the banner just
    // posted, so the sender is all that can tell the two apart.
    QDBusMessage forged = QDBusMessage::createSignal(path, service, "ActionInvoked");
    forged << uint(1) << QString("default");
    ASSERT_TRUE(foreign.send(forged));
    // Once the bus answered the foreign connection, it has routed the forged signal ahead of the click below.
    foreign.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    clickBanner(1);
    ASSERT_TRUE(test::waitUntil([&] { return !responses.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.size(), 1);
    // The path is the one the client announced with its banner, never one a click brings along.
    EXPECT_EQ(responses[0], announced);
}

// A number is good only as long as the daemon that gave it keeps running. Here both banners were
// given number 1, so the store has to let the newer one take the number over; otherwise the click
// would open old.pdf.
TEST_F(NotificationBannerTest, aRestartedServiceReusingANumber_clickReachesTheNewBannerOnly)
{
    QList<std::pair<QString, NotificationStore::UserInfo>> responses;
    store.setBannerResponseHandler([&](const QString& identifier, const NotificationStore::UserInfo& userInfo) {
        responses.append({ identifier, userInfo });
    });
    store.postSystemBanner("Zarvo Client", "File received", "a-old", { { "path", "/home/user/old.pdf" } });
    ASSERT_TRUE(waitForCalls("Notify", 1));
    ASSERT_TRUE(test::NotificationDaemonMock::reset()); // numbers from 1 again, as after a restart
    store.postSystemBanner("Zarvo Client", "File received", "b-new", { { "path", "/home/user/new.pdf" } });
    // The reset has emptied the call log, so a single call means that the second banner has
    // arrived.
    ASSERT_TRUE(waitForCalls("Notify", 1));
    clickBanner(1);
    ASSERT_TRUE(test::waitUntil([&] { return !responses.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].first, "b-new");
    EXPECT_EQ(responses[0].second, (NotificationStore::UserInfo { { "path", "/home/user/new.pdf" } }));
}
