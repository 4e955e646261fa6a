/*
 * Tests how the relay client is started once the VPN tunnel has an address: TransferRelayStart
 * polls for one at a given interval, and when it is found, connects with the account's device ID
 * and the stored QKD settings. FakeTunnelAddresses decides at which look an address appears and
 * counts the looks. Since the work goes on after begin returns, the tests wait for text in the log
 * files before checking counts. They also cover giving up and having no account.
 */
#include "TestSupport.h"

#include "TransferStandIns.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"
#include "ZarvoClient/Backend/Transfer/TransferRelayStart.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Answers no address until the given look, then the interface's or the fallback address.
class FakeTunnelAddresses final : public TunnelAddresses
{
public:
    FakeTunnelAddresses(int foundAtLook, std::optional<QString> interfaceAddress, std::optional<QString> anyAddress)
        : m_foundAtLook(foundAtLook)
        , m_interfaceAddress(std::move(interfaceAddress))
        , m_anyAddress(std::move(anyAddress))
    {
    }

    std::optional<QString> tunnelIPv4(const QString& interfaceName) override
    {
        std::lock_guard guard(m_lock);
        // Counted here and not in anyTunnelIPv4, so one look is one question about the named
        // interface, with the fallback belonging to the same look. With m_foundAtLook at 3, looks
        // 1 and 2 find nothing.
        ++m_looks;
        m_interfaces.append(interfaceName);
        return m_looks >= m_foundAtLook ? m_interfaceAddress : std::nullopt;
    }
    std::optional<QString> anyTunnelIPv4() override
    {
        std::lock_guard guard(m_lock);
        return m_looks >= m_foundAtLook ? m_anyAddress : std::nullopt;
    }
    int looks() const
    {
        std::lock_guard guard(m_lock);
        return m_looks;
    }
    QStringList interfaces() const
    {
        std::lock_guard guard(m_lock);
        return m_interfaces;
    }

private:
    mutable std::mutex m_lock;
    int m_looks = 0;
    QStringList m_interfaces;
    const int m_foundAtLook;
    const std::optional<QString> m_interfaceAddress;
    const std::optional<QString> m_anyAddress;
};

// A file that cannot be opened reads as empty text, so callers can poll for a log that does not
// exist yet.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(TransferRelayStartTest, StartsTheClientOnceTheTunnelHasAnAddress)
{
    ASSERT_TRUE(Accounts::save("bob@example.com", "Acme", "AB12-CD34", "wss://m.example.com", std::nullopt));
    ASSERT_TRUE(
        Files::writeBytes(R"({"enabled":true,"endpoint":"10.0.0.5:9000","keyID":"k"})", AppPaths::qkdConfigFile()));
    VPNSession session;
    session.interfaceName = "tun3";
    const struct
    {
        const char* name;
        std::optional<QString> interfaceAddress;
        std::optional<QString> anyAddress;
    } cases[] = {
        { "the reported interface", "10.8.3.7", "10.9.9.9" },
        { "the first tunnel interface", "", "10.8.3.7" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Both cases log the same line, so text left by the first would end the second's wait too
        // early.
        QFile::remove(TimestampedLog::relayLogFile());
        test::EmptyDeviceDetails details;
        QKDTransport transport(details);
        FakeTunnelAddresses addresses(3, each.interfaceAddress, each.anyAddress);
        TransferRelayStart::begin(
            transport, addresses, [session] { return session; }, 10ms);
        ASSERT_TRUE(
            test::waitUntil([] { return fileText(TimestampedLog::relayLogFile()).contains("--- connecting as"); }));
        EXPECT_TRUE(fileText(TimestampedLog::relayLogFile())
                        .contains("--- connecting as ab12cd34 to "
                                  "ws://10.8.0.1:8099/?commonname=ab12cd34&qkd_ready=True&endpoint=10.0.0.5%3A9000&"
                                  "username=bob%40example.com"));
        // Exactly three looks: polling went on until the address appeared and stopped there.
        EXPECT_EQ(addresses.looks(), 3);
        EXPECT_EQ(addresses.interfaces().front(), "tun3");
        transport.stop();
    }
}

TEST(TransferRelayStartTest, GivesUpAfterTwentyLooks)
{
    ASSERT_TRUE(Accounts::save("bob@example.com", "Acme", "AB12-CD34", "wss://m.example.com", std::nullopt));
    test::EmptyDeviceDetails details;
    QKDTransport transport(details);
    // An address due at look 1000 is out of reach within the twenty looks allowed.
    FakeTunnelAddresses addresses(1000, "10.8.3.7", "10.8.3.7");
    TransferRelayStart::begin(
        transport, addresses, [] { return VPNSession {}; }, 1ms);
    ASSERT_TRUE(test::waitUntil([&] {
        // Pending writes are flushed on each poll so that the file read next holds what was logged
        // so far.
        Log::waitForPendingWrites();
        return fileText(AppPaths::errorLogFile()).contains("Transfer relay not started: no tunnel address after 10s");
    }));
    EXPECT_EQ(addresses.looks(), 20);
    // The running state is read on the transport's own executor, not from the test thread.
    transport.onExecutor([&] { EXPECT_FALSE(transport.isRunning()); });
}

TEST(TransferRelayStartTest, DoesNothingWithoutAnAccount)
{
    test::EmptyDeviceDetails details;
    QKDTransport transport(details);
    FakeTunnelAddresses addresses(1, "10.8.3.7", "10.8.3.7");
    TransferRelayStart::begin(
        transport, addresses, [] { return VPNSession {}; }, 1ms);
    // An empty job queued behind anything begin may have put on the executor, so the checks do not
    // run ahead of it.
    transport.onExecutor([] {});
    // An address was available from the first look, so a count of zero shows that the start ended
    // before looking.
    EXPECT_EQ(addresses.looks(), 0);
    EXPECT_FALSE(QFile::exists(TimestampedLog::relayLogFile()));
}
