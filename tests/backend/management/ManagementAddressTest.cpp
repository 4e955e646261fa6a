/*
 * Runs ManagementAddress's address rules over tables of inputs, with no network involved. The
 * first test feeds raw addresses through resolveSocketURL() next to a company host, a secure flag
 * and a stored development switch, and expects either a full socket URL or no value. The second
 * goes the other way and takes the API base and the bare host back out of a full URL.
 */
#include "ZarvoClient/Backend/Management/ManagementAddress.h"
#include "ZarvoClient/Core/Preferences.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// One row of the table. raw, host and secure are passed to the call, while plainAllowed reaches it
// through Preferences. An expected value of nullopt means the address is refused.
struct ResolveCase
{
    const char* name;
    QString raw;
    QString host;
    bool secure;
    bool plainAllowed;
    std::optional<QString> expected;
};

TEST(ManagementAddress, resolveSocketURL_followsTheRuleAndRefusesPlainOrForeignAddresses)
{
    const QString host = QStringLiteral("mgmt.example.com");
    const ResolveCase cases[] = {
        { "empty", QString(), host, true, false, std::nullopt },
        { "blank", QStringLiteral(" \n\t"), host, true, false, std::nullopt },
        { "no host", QStringLiteral("/ws"), QString(), true, false, std::nullopt },
        { "path", QStringLiteral(" /api/v1/client/ws/d1\n"), host, true, false,
            QStringLiteral("wss://mgmt.example.com/api/v1/client/ws/d1") },
        { "relative without slash", QStringLiteral("api/v1/client/ws/d1"), host, true, false,
            QStringLiteral("wss://mgmt.example.com/api/v1/client/ws/d1") },
        { "wss kept as written", QStringLiteral("wss://MGMT.example.com:9443/ws/d1?x=1"), host, true, false,
            QStringLiteral("wss://MGMT.example.com:9443/ws/d1?x=1") },
        { "https keeps host and path only", QStringLiteral("https://mgmt.example.com:9443/ws/d1?x=1#f"), host, true,
            false, QStringLiteral("wss://mgmt.example.com/ws/d1") },
        { "other scheme", QStringLiteral("ftp://mgmt.example.com/ws"), host, true, false, std::nullopt },
        { "scheme without host", QStringLiteral("wss:///ws"), host, true, false, std::nullopt },
        { "another host", QStringLiteral("wss://evil.example.net/ws/d1"), host, true, false, std::nullopt },
        { "another host over https", QStringLiteral("https://evil.example.net/ws/d1"), host, true, false,
            std::nullopt },
        { "plain ws refused", QStringLiteral("ws://mgmt.example.com/ws"), host, true, false, std::nullopt },
        { "plain http refused", QStringLiteral("http://mgmt.example.com/ws"), host, true, false, std::nullopt },
        { "insecure company refused", QStringLiteral("/ws"), host, false, false, std::nullopt },
        { "plain ws in development", QStringLiteral("ws://mgmt.example.com/ws"), host, true, true,
            QStringLiteral("ws://mgmt.example.com/ws") },
        { "plain http in development", QStringLiteral("http://mgmt.example.com:80/ws"), host, true, true,
            QStringLiteral("ws://mgmt.example.com/ws") },
        { "insecure company in development", QStringLiteral("/ws"), host, false, true,
            QStringLiteral("ws://mgmt.example.com/ws") },
        { "host with port", QStringLiteral("/ws/d1"), QStringLiteral("127.0.0.1:8443"), true, false,
            QStringLiteral("wss://127.0.0.1:8443/ws/d1") },
        { "same host on another port", QStringLiteral("wss://127.0.0.1:9000/ws"), QStringLiteral("127.0.0.1:8443"),
            true, false, QStringLiteral("wss://127.0.0.1:9000/ws") },
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every row, false ones included, because a stored value would otherwise carry
        // over from the row before.
        Preferences::setValue(QStringLiteral("zarvo.development.allowPlainTransport"), c.plainAllowed);
        EXPECT_EQ(ManagementAddress::resolveSocketURL(c.raw, c.host, c.secure), c.expected);
    }
}

TEST(ManagementAddress, apiBase_andHost_comeFromTheSocketURL)
{
    // The base keeps the port and the host drops it. wss and https give an https base, while ws
    // and even ftp give http. Without a host in the URL the base is an empty string, but the host
    // is nullopt.
    const struct
    {
        QString url;
        QString base;
        std::optional<QString> host;
    } cases[] = {
        { QStringLiteral("wss://mgmt.example.com:9443/api/v1/client/ws/d1"),
            QStringLiteral("https://mgmt.example.com:9443"), QStringLiteral("mgmt.example.com") },
        { QStringLiteral("ws://10.0.0.5/ws"), QStringLiteral("http://10.0.0.5"), QStringLiteral("10.0.0.5") },
        { QStringLiteral("https://mgmt.example.com/x"), QStringLiteral("https://mgmt.example.com"),
            QStringLiteral("mgmt.example.com") },
        { QStringLiteral("ftp://mgmt.example.com/x"), QStringLiteral("http://mgmt.example.com"),
            QStringLiteral("mgmt.example.com") },
        { QString(), QString(), std::nullopt },
        { QStringLiteral("/relative/only"), QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(ManagementAddress::apiBase(c.url), c.base);
        EXPECT_EQ(ManagementAddress::host(c.url), c.host);
    }
}

} // namespace
} // namespace zarvo
