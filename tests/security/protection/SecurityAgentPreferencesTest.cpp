#include "ZarvoClient/Security/Protection/SecurityAgentPreferences.h"

#include "ProtectionTestSupport.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(SecurityAgentPreferences, fileIsReadKeyByKey_andAnythingMalformedGivesTheDefaults)
{
    AppPaths::bootstrap();
    const SecurityAgentPreferences defaults;
    const SecurityAgentPreferences chosen { false, QStringLiteral("wazuh.acme.example"), QStringLiteral("laptop-7"),
        false, false };
    struct Case
    {
        const char* name;
        std::optional<QByteArray> file;
        SecurityAgentPreferences expected;
    };
    const Case cases[] {
        { "no file", std::nullopt, defaults },
        { "empty object", "{}", defaults },
        { "null", "null", defaults },
        { "not JSON", "enabled=false", defaults },
        { "an array", "[false]", defaults },
        { "all keys null", R"({"enabled":null,"manager":null,"agentName":null})", defaults },
        { "one wrong type spoils all", R"({"enabled":false,"manager":7})", defaults },
        { "a string for a flag", R"({"enabled":"false"})", defaults },
        { "every key, others ignored",
            R"({"enabled":false,"manager":"wazuh.acme.example","agentName":"laptop-7",)"
            R"("autoPointAtGateway":false,"autoInstall":false,"extra":1})",
            chosen },
        { "some keys", R"({"manager":"10.0.0.5"})", { true, QStringLiteral("10.0.0.5"), {}, true, true } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QFile::remove(SecurityAgentPreferences::filePath());
        if (test.file) {
            ASSERT_TRUE(Files::writeBytes(*test.file, SecurityAgentPreferences::filePath()));
        }
        EXPECT_EQ(SecurityAgentPreferences::read(), test.expected);
    }

    chosen.write();
    EXPECT_EQ(test::readFile(SecurityAgentPreferences::filePath()),
        R"({"enabled":false,"manager":"wazuh.acme.example","agentName":"laptop-7","autoPointAtGateway":false,)"
        R"("autoInstall":false})");
    EXPECT_EQ(SecurityAgentPreferences::read(), chosen);
}

TEST(SecurityAgentPreferences, managerAddresses)
{
    const QString label63(63, u'a');
    const QString name253 = label63 + u'.' + label63 + u'.' + label63 + u'.' + QString(61, u'b');
    struct Case
    {
        QString address;
        bool valid;
    };
    const Case cases[] {
        { QStringLiteral("  wazuh.acme.example. \n"), true },
        { QStringLiteral("wazuh..acme"), false },
        { QStringLiteral("-wazuh.acme"), false },
        { QStringLiteral("wazuh-.acme"), false },
        { QStringLiteral("wa-zuh.acme"), true },
        { QStringLiteral("wazuh_1.acme"), false },
        { label63, true },
        { label63 + u'a', false },
        { name253, true },
        { name253 + u'b', false },
        { QString(), false },
        { QStringLiteral("   "), false },
        { QStringLiteral("fd00:0:0:0::1"), true },
        { QStringLiteral("[fd00::1]"), false },
        { QStringLiteral("fe80::1%eth0"), false },
        { QStringLiteral("10.0.0.5:1514"), true },
        { QStringLiteral("cafe.be:1514"), true },
        { QStringLiteral("wazuh.acme:1514"), true },
        { QStringLiteral("10.0.0.5"), true },
        { QStringLiteral(":"), false },
        { QStringLiteral(":1514"), false },
        { QStringLiteral("10.0.0.5:"), false },
        { QStringLiteral("1.2.3.4:99999"), false },
        { QStringLiteral("1.2.3.4:65536"), false },
        { QStringLiteral("1.2.3.4:65535"), true },
        { QStringLiteral("1.2.3.4:0"), false },
        { QStringLiteral("1.2.3.4:01514"), false },
        { QStringLiteral("1.2.3.4:+80"), false },
        { QStringLiteral("1.2.3.4: 80"), false },
        { QStringLiteral("1.2.3.4:1514:1"), false },
        { QStringLiteral("cafe::be:1514"), true },
        { QStringLiteral("1.2.3.999"), false },
        { QStringLiteral("1.2.3"), false },
        { QStringLiteral("1.2.3.4.5"), false },
        { QStringLiteral("01.2.3.4"), false },
        { QStringLiteral("host.123"), false },
        { QStringLiteral("123.host"), true },
        { QStringLiteral("::g"), false },
        { QStringLiteral("[fd00::1]:1514"), false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address.toStdString());
        EXPECT_EQ(isValidManagerAddress(test.address), test.valid);
    }
}

} // namespace
} // namespace zarvo
