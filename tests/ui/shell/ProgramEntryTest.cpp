#include "GuiThreadReads.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString busName = QStringLiteral("com.tessarivane.zarvo.Client");

// The real program, offscreen, on this test's private session bus with a data root of its own.
struct Client
{
    QString root;
    QProcess process;

    explicit Client(const QString& dataRoot)
        : root(dataRoot)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZARVO_VPN_DATA", root);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
    }

    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments = {})
    {
        process.start(zarvo::test::binDirectory() + "/ZarvoClient", arguments);
    }

    // Asks it to end as the session's end would, and waits.
    bool terminate()
    {
        // An ended process has id 0, and kill(0) would reach this test's whole process group.
        if (const auto pid = pid_t(process.processId()); pid > 0)
            ::kill(pid, SIGTERM);
        return zarvo::test::waitUntil([&] { return process.state() == QProcess::NotRunning; });
    }

    // Read on the GUI thread as the test's own check.
    QString clientLog() const
    {
        const zarvo::test::TestsOwnReads own;
        QFile log(root + "/cnf/log_python.log");
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
};

bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value();
}

} // namespace

TEST(ProgramEntry, secondLaunch_forwardsItsUrlToTheFirstAndEnds)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    Client first(zarvo::test::processRoot() + "/first");
    first.start();
    ASSERT_TRUE(zarvo::test::waitUntil(nameOwned)) << first.process.readAllStandardError().toStdString();

    Client second(zarvo::test::processRoot() + "/second");
    second.start({ "tessarivane://auth/callback?code=1" });
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return second.process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(zarvo::test::waitUntil([&] { return first.clientLog().contains("Received an auth callback URL"); }));

    Client third(zarvo::test::processRoot() + "/third");
    third.start();
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return third.process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_EQ(first.clientLog().count("Received an auth callback URL"), 1);

    // Quitting lets go of the name, and a later launch is the first again.
    ASSERT_TRUE(first.terminate());
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_TRUE(zarvo::test::waitUntil([] { return !nameOwned(); }));
}

TEST(ProgramEntry, unusableDataRoot_stopsStartUpWithAMessageAndAFailingExit)
{
    // A data root below a plain file cannot be made, not even by root.
    const QString blocker = zarvo::test::processRoot() + "/not-a-folder";
    {
        const zarvo::test::TestsOwnReads own;
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Client client(blocker + "/root");
    client.process.setProcessChannelMode(QProcess::SeparateChannels);
    client.start();
    ASSERT_TRUE(client.process.waitForStarted(zarvo::test::waitCeilingMs));
    QString errors;
    const bool told = zarvo::test::waitUntil([&] {
        errors += QString::fromUtf8(client.process.readAllStandardError());
        return errors.contains("cannot create its data folder");
    });
    EXPECT_TRUE(told) << errors.toStdString();
    // The dialog waits for the user; ending the session closes it.
    if (client.process.state() == QProcess::Running) {
        ASSERT_TRUE(client.terminate());
    }
    EXPECT_EQ(client.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(client.process.exitCode(), 0);
    EXPECT_FALSE(nameOwned());
}
