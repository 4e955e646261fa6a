/*
 * Runs one host with four framed requests while a recorder listens on the session bus, then
 * compares the recorded widget ids with the saves that succeeded. It needs a session bus to be
 * reachable.
 */
#include "HostProcess.h"
#include "SignalRecorder.h"
#include "TestSupport.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace zarvo::test;

TEST(EntriesChangedSignal, oneSignalPerSuccessfulSaveAndNoneAfterAFailedOne)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "no session bus";
    SignalRecorder recorder;
    // Subscribed before the host starts, so that no signal is missed; the empty service name
    // accepts any sender.
    ASSERT_TRUE(
        bus.connect(QString(), QStringLiteral("/com/tessarivane/zarvo"), QStringLiteral("com.tessarivane.zarvo"),
            QStringLiteral("widgetEntriesChanged"), &recorder, SLOT(widgetEntriesChanged(QString))));

    QProcessEnvironment environment = hostEnvironment(processRoot());
    // hostEnvironment() names a bus that does not exist, so the real address has to be put back
    // here.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    const HostRun run = runHost(frame(saveRequest("https://a.test", "u", "p"))
            + frame(request("ZARVO_SAVE_CREDENTIAL", { { "url", "https://a.test" } })) + frame(request("ZARVO_STATUS"))
            + frame(with(saveRequest("https://b.test", "u", "p"), "widgetId", "secure-notes")),
        environment);
    ASSERT_EQ(run.replies.size(), 4);
    EXPECT_EQ(run.replies[1].value("ok"), false);

    // The failed save sits between the two good ones, so a signal from it would show as the second id.
    EXPECT_TRUE(waitUntil([&] { return recorder.widgetIds.size() >= 2; }));
    EXPECT_EQ(recorder.widgetIds, (QStringList { "password-vault", "secure-notes" }));
}
