#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "FixtureProcess.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace zarvo::test {
namespace {

TEST(NETunnelManager, statisticsReplyTable)
{
    struct Case
    {
        const char* reply;
        std::optional<TunnelStatistics> statistics;
    };
    const Case cases[] = {
        { R"({"bytesIn": 10})", TunnelStatistics { 10, 0, 0, 0 } },
        { R"({"bytesIn": 1, "bytesOut": 2, "packetsIn": 3, "packetsOut": 4, "other": 5})",
            TunnelStatistics { 1, 2, 3, 4 } },
        { R"({"bytesIn": 9007199254740993})", TunnelStatistics { 9007199254740993ULL, 0, 0, 0 } },
        { "{}", TunnelStatistics {} },
        { R"({"bytesIn": -1})", std::nullopt },
        { R"({"bytesIn": 1.5})", std::nullopt },
        { R"({"bytesIn": "10"})", std::nullopt },
        { R"({"other": "x"})", std::nullopt },
        { "[1, 2]", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.reply);
        EXPECT_EQ(NETunnelManager::decodeStatistics(testCase.reply), testCase.statistics);
    }
}

TEST(NETunnelManager, interfaceReply)
{
    EXPECT_EQ(NETunnelManager::decodeInterfaceName("tun0"), QStringLiteral("tun0"));
    EXPECT_FALSE(NETunnelManager::decodeInterfaceName("").has_value());
    EXPECT_EQ(NETunnelManager::decodeInterfaceName("tun\xff"), QStringLiteral("tun") + QChar(0xFFFD));
}

TEST(NETunnelManager, errorTexts)
{
    using Error = NETunnelManager::TunnelError;
    EXPECT_EQ((Error { Error::Code::saveFailed, QStringLiteral("disk full") }).description(),
        QStringLiteral("Could not save the VPN configuration: disk full"));
    EXPECT_EQ((Error { Error::Code::startFailed, QStringLiteral("no tunnel session") }).description(),
        QStringLiteral("Could not start the tunnel: no tunnel session"));
    EXPECT_EQ((Error { Error::Code::loadFailed, QStringLiteral("the tunnel service is not reachable") }).description(),
        QStringLiteral("the tunnel service is not reachable"));
}

TEST(TunnelProviderManager, failureTexts)
{
    using Code = TunnelServiceError::Code;
    const std::pair<TunnelServiceError, const char*> cases[] = {
        { { Code::unreachable, "QLocalSocket::connectToServer: Invalid name" },
            "the tunnel service is not reachable: QLocalSocket::connectToServer: Invalid name" },
        { { Code::closed, {} }, "the tunnel service closed the connection" },
        { { Code::timedOut, {} }, "the tunnel service did not answer in time" },
        { { Code::brokenReply, {} }, "the tunnel service sent a broken reply" },
        { { Code::requestTooLarge, "frame exceeds the size limit" }, "frame exceeds the size limit" },
        { { Code::refused, {} }, "the tunnel service refused the request" },
        { { Code::refused, "no saved configuration" }, "no saved configuration" },
        { { Code::unreadableConfiguration, {} }, "the saved configuration is unreadable" },
        { { Code::unknownStatus, {} }, "the tunnel service sent an unknown status" },
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), QString::fromUtf8(text));
    }
}

// A stand-in service on the test's main thread that answers every connection in one way; the calls run
// on a worker thread.
TEST(TunnelProviderManager, theServicesAnswersBecomeTheirErrors)
{
    struct Case
    {
        const char* name;
        std::function<void(QLocalSocket*)> answer;
        TunnelServiceError expected;
        // Admits the client first, as the root services do, and answers its request; else answers at once.
        bool admits = true;
    };
    const auto reply = [](QLocalSocket* socket, const QByteArray& bytes) {
        socket->write(bytes);
        socket->flush();
    };
    const Case cases[] = {
        { "refuses the client, as both root services do",
            [&](QLocalSocket* socket) {
                reply(socket, *encodeFrame(encodeRefusalFrame("permission denied: client is not signed: /x")));
                socket->disconnectFromServer();
            },
            { TunnelServiceError::Code::refused, "permission denied: client is not signed: /x" }, false },
        { "says no",
            [&](QLocalSocket* socket) {
                reply(socket, *encodeFrame({ { "id", 1 }, { "ok", false }, { "error", "no tunnel session" } }));
            },
            { TunnelServiceError::Code::refused, "no tunnel session" } },
        { "hangs up", [](QLocalSocket* socket) { socket->disconnectFromServer(); },
            { TunnelServiceError::Code::closed, {} } },
        { "stays silent", [](QLocalSocket*) {}, { TunnelServiceError::Code::timedOut, {} } },
        { "sends a broken frame", [&](QLocalSocket* socket) { reply(socket, QByteArray("\x7f\xff\xff\xff{", 5)); },
            { TunnelServiceError::Code::brokenReply, {} } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QLocalServer server;
        const QString path = processRoot() + QStringLiteral("/answering.sock");
        QLocalServer::removeServer(path);
        ASSERT_TRUE(server.listen(path));
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                if (!testCase.admits) {
                    testCase.answer(socket);
                    continue;
                }
                reply(socket, *encodeFrame(encodeAdmittedFrame()));
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [&testCase, socket] {
                    socket->readAll();
                    testCase.answer(socket);
                });
            }
        });
        auto status = std::async(std::launch::async, [&] { return TunnelProviderManager(path, 500ms).status(); });
        ASSERT_TRUE(waitUntil([&] { return status.wait_for(0s) == std::future_status::ready; }));
        const auto result = status.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), testCase.expected);
    }
}

// Against a real ZarvoTunnel that never gets to build a tunnel: no namespaces needed.
class NETunnelManagerService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto started = ZarvoTunnelProcess::start(nullptr,
            { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
                processRoot() + QStringLiteral("/service") });
        ASSERT_TRUE(started) << started.error().toStdString();
        service = std::move(*started);
        dataRoot = service->dataRootFor(::geteuid());
        ASSERT_TRUE(QDir().mkpath(dataRoot + QStringLiteral("/logs")));
        manager = std::make_unique<NETunnelManager>(TunnelProviderManager(service->socketPath()));
        manager->setSettlePause(10ms);
    }

    TunnelConfiguration configuration(const QString& profile) const
    {
        return TunnelConfiguration { dataRoot + QLatin1Char('/') + profile, dataRoot + QStringLiteral("/logs/test.log"),
            {}, {}, {}, QStringLiteral("cn"), profile, false };
    }

    QString errorLog() const
    {
        Log::waitForPendingWrites();
        return QString::fromUtf8(readFixtureFile(AppPaths::errorLogFile()));
    }

    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<NETunnelManager> manager;
    QString dataRoot;
};

TEST_F(NETunnelManagerService, withNothingSaved_stopIsDoneAndMessagesAreAbsent)
{
    EXPECT_TRUE(manager->stopAndWait(10s));
    EXPECT_TRUE(
        errorLog().contains(QStringLiteral("stop(): no manager matched com.tessarivane.vpn.client.tunnel among 0")));
    EXPECT_FALSE(manager->statistics().has_value());
    EXPECT_FALSE(manager->interfaceName().has_value());
    manager->primeStatusUpdates();
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::invalid);
}

TEST_F(NETunnelManagerService, start_savesTheConfigurationEveryTime_andUninstallRemovesIt)
{
    QFile profile(dataRoot + QStringLiteral("/a.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write("client\nplugin /x.so\n") > 0);
    profile.close();

    const auto refused = manager->start(configuration(QStringLiteral("a.ovpn")),
        TunnelCredentials(QStringLiteral("cn"), std::nullopt), QStringLiteral("gw1"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, NETunnelManager::TunnelError::Code::startFailed);
    // The service's refusal word reads as the engine's own explanation, not as the word.
    EXPECT_EQ(refused.error().description(),
        QStringLiteral(
            "Could not start the tunnel: OpenVPN rejected this profile: the option \"plugin\" is not allowed "
            "(line 2)"));

    const TunnelProviderManager provider(service->socketPath());
    const auto loaded = provider.load();
    ASSERT_TRUE(loaded && loaded->configuration);
    EXPECT_EQ(loaded->configuration->providerBundleIdentifier, QStringLiteral("com.tessarivane.vpn.client.tunnel"));
    EXPECT_EQ(loaded->configuration->serverAddress, QStringLiteral("gw1"));
    EXPECT_EQ(loaded->configuration->localizedDescription, QStringLiteral("Zarvo VPN"));
    EXPECT_TRUE(loaded->configuration->enabled);
    EXPECT_FALSE(loaded->configuration->onDemandEnabled);
    EXPECT_EQ(TunnelConfiguration::fromProviderConfiguration(loaded->configuration->providerConfiguration),
        configuration(QStringLiteral("a.ovpn")));
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::disconnected);

    manager->uninstall();
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::invalid);
    const auto afterwards = provider.load();
    ASSERT_TRUE(afterwards);
    EXPECT_FALSE(afterwards->configuration.has_value());
}

// The cache follows what the service pushes, also for changes this manager did not make.
TEST_F(NETunnelManagerService, aChangeMadeElsewhere_reachesTheCacheAsAPush)
{
    QFile profile(dataRoot + QStringLiteral("/a.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write("client\nplugin /x.so\n") > 0);
    profile.close();
    // Saved (the start itself is refused).
    ASSERT_FALSE(manager->start(configuration(QStringLiteral("a.ovpn")),
        TunnelCredentials(QStringLiteral("cn"), std::nullopt), QStringLiteral("gw1")));
    ASSERT_EQ(manager->currentStatus(), NEVPNStatus::disconnected);

    QSignalSpy statuses(manager.get(), &NETunnelManager::statusChanged);
    ASSERT_TRUE(TunnelProviderManager(service->socketPath()).remove());
    ASSERT_TRUE(waitForSignals(statuses, 1));
    EXPECT_EQ(statuses.last().first().value<NEVPNStatus>(), NEVPNStatus::invalid);
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::invalid);
}

// At the client's end the receivers of pushes go: closing the link returns only once the push being delivered is
// through, and none comes after it.
TEST_F(NETunnelManagerService, closingTheLink_waitsForThePushOnItsWay_andNoneFollows)
{
    QFile profile(dataRoot + QStringLiteral("/a.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write("client\nplugin /x.so\n") > 0);
    profile.close();
    const auto saveElsewhere = [&] {
        NETunnelManager other(TunnelProviderManager(service->socketPath()));
        return other.start(configuration(QStringLiteral("a.ovpn")),
            TunnelCredentials(QStringLiteral("cn"), std::nullopt), QStringLiteral("gw1"));
    };
    // Saved (the start itself is refused), which subscribes this manager's link.
    ASSERT_FALSE(manager->start(configuration(QStringLiteral("a.ovpn")),
        TunnelCredentials(QStringLiteral("cn"), std::nullopt), QStringLiteral("gw1")));

    // Shared with the receiver, which may outlive a failed check below; released whatever happens.
    struct Delivery
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool closing = false;
        bool released = false;
        bool finished = false;
        int delivered = 0;
        void release()
        {
            std::lock_guard guard(lock);
            released = true;
            changed.notify_all();
        }
    };
    const auto delivery = std::make_shared<Delivery>();
    const auto releaseAtEnd = qScopeGuard([delivery] { delivery->release(); });
    QObject::connect(
        manager.get(), &NETunnelManager::statusChanged, manager.get(),
        [delivery](NEVPNStatus status) {
            // The removal's push; the save's own may still be on its way.
            if (status != NEVPNStatus::invalid)
                return;
            std::unique_lock guard(delivery->lock);
            ++delivery->delivered;
            delivery->entered = true;
            delivery->changed.notify_all();
            delivery->changed.wait(guard, [&] { return delivery->released; });
            delivery->finished = true;
        },
        Qt::DirectConnection);
    // The links of a process share one I/O thread, which the receiver holds: the removal's answer waits behind it.
    auto removed
        = std::async(std::launch::async, [&] { return TunnelProviderManager(service->socketPath()).remove(); });
    {
        std::unique_lock guard(delivery->lock);
        ASSERT_TRUE(delivery->changed.wait_for(guard, waitCeiling, [&] { return delivery->entered; }));
    }
    auto closing = std::async(std::launch::async, [&] {
        {
            std::lock_guard guard(delivery->lock);
            delivery->closing = true;
            delivery->changed.notify_all();
        }
        manager->closeLink();
        std::lock_guard guard(delivery->lock);
        return delivery->finished;
    });
    {
        std::unique_lock guard(delivery->lock);
        ASSERT_TRUE(delivery->changed.wait_for(guard, waitCeiling, [&] { return delivery->closing; }));
    }
    delivery->release();
    EXPECT_TRUE(closing.get()) << "the link closed while its push was still being delivered";
    EXPECT_TRUE(removed.get());

    // Removed and saved again elsewhere, each pushed to every link still subscribed: this one is not.
    ASSERT_TRUE(TunnelProviderManager(service->socketPath()).remove());
    ASSERT_FALSE(saveElsewhere());
    std::lock_guard guard(delivery->lock);
    EXPECT_EQ(delivery->delivered, 1);
}

TEST_F(NETunnelManagerService, serviceNotThere_isALoadFailure)
{
    NETunnelManager unreachable(TunnelProviderManager(processRoot() + QStringLiteral("/nothing.sock")));
    const auto result = unreachable.start(configuration(QStringLiteral("a.ovpn")),
        TunnelCredentials(QStringLiteral("cn"), std::nullopt), QStringLiteral("gw"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, NETunnelManager::TunnelError::Code::loadFailed);
    EXPECT_FALSE(unreachable.stopAndWait(1s));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("stop(): could not load VPN preferences")));
}

// Every request of a running client goes over one connection, which carries the pushes too; when the service
// goes, the client knows at once, and the next request connects anew.
TEST_F(NETunnelManagerService, oneLink_carriesEveryRequest_andItsEndIsToldAtOnce)
{
    QFile profile(dataRoot + QStringLiteral("/a.ovpn"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write("client\nplugin /x.so\n") > 0);
    profile.close();
    const TunnelProviderManager provider(service->socketPath());
    NETunnelManager client(provider);
    client.primeStatusUpdates();
    (void)client.start(configuration(QStringLiteral("a.ovpn")), TunnelCredentials(QStringLiteral("cn"), std::nullopt),
        QStringLiteral("gw1"));
    EXPECT_TRUE(client.stopAndWait(1s));
    EXPECT_EQ(client.loadStatus(), NEVPNStatus::disconnected);
    EXPECT_EQ(provider.link().connectionsOpened(), 1);

    QSignalSpy lost(&client, &NETunnelManager::serviceLost);
    service.reset();
    ASSERT_TRUE(waitForSignals(lost, 1));
    EXPECT_FALSE(lost.first().first().toString().isEmpty());

    auto restarted = ZarvoTunnelProcess::start(nullptr,
        { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
            processRoot() + QStringLiteral("/service") });
    ASSERT_TRUE(restarted) << restarted.error().toStdString();
    service = std::move(*restarted);
    EXPECT_EQ(client.loadStatus(), NEVPNStatus::disconnected);
    EXPECT_EQ(provider.link().connectionsOpened(), 2);
}

// A link whose service is not there keeps no thread waiting for it, and its next call connects once the service
// is back.
TEST_F(NETunnelManagerService, aServiceNotThere_leavesNoLinkThread_andTheNextCallConnects)
{
    const auto linkThreadRuns = [] {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
            if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "TunnelService")
                return true;
        }
        return false;
    };
    const TunnelProviderManager provider(service->socketPath());
    service.reset();
    EXPECT_FALSE(provider.load());
    EXPECT_TRUE(waitUntil([&] { return !linkThreadRuns(); }));

    auto restarted = ZarvoTunnelProcess::start(nullptr,
        { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
            processRoot() + QStringLiteral("/service") });
    ASSERT_TRUE(restarted) << restarted.error().toStdString();
    service = std::move(*restarted);
    EXPECT_TRUE(provider.load());
    EXPECT_TRUE(linkThreadRuns());
    EXPECT_EQ(provider.link().connectionsOpened(), 2);
}

// A program without the product's signature is turned away before any request is read.
TEST_F(NETunnelManagerService, unsignedClient_isRefused)
{
    // The service may refuse and close before the request is written: the refusal is read all the same.
    const QString script = QStringLiteral("import socket, struct, json, sys\n"
                                          "s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                                          "body = json.dumps({'id': 1, 'method': 'status'}).encode()\n"
                                          "try:\n"
                                          "    s.sendall(struct.pack('>I', len(body)) + body)\n"
                                          "except (BrokenPipeError, ConnectionResetError):\n"
                                          "    pass\n"
                                          "def read(n):\n"
                                          "    data = b''\n"
                                          "    while len(data) < n:\n"
                                          "        chunk = s.recv(n - len(data))\n"
                                          "        if not chunk: break\n"
                                          "        data += chunk\n"
                                          "    return data\n"
                                          "length = struct.unpack('>I', read(4))[0]\n"
                                          "print(read(length).decode())\n");
    auto reply = runTool(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, service->socketPath() });
    ASSERT_TRUE(reply) << reply.error().toStdString();
    EXPECT_TRUE(reply->contains("permission denied")) << reply->toStdString();
    EXPECT_FALSE(reply->contains("\"status\""));
}

} // namespace
} // namespace zarvo::test
