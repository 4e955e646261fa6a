#include "ZarvoHelperProtocol/ManagerAddress.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The one address rule of the client and the helper: what passes is written into the agent's configuration
// and handed to its enrolment as root.
TEST(ManagerAddress, onlyANameAnIPv4OrABareIPv6Address_isValid)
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
        { QStringLiteral("10.0.0.5:1514"), false },
        { QStringLiteral("cafe.be:1514"), false },
        { QStringLiteral("wazuh.acme:1514"), false },
        { QStringLiteral("10.0.0.5"), true },
        { QStringLiteral(":"), false },
        { QStringLiteral(":1514"), false },
        { QStringLiteral("10.0.0.5:"), false },
        { QStringLiteral("1.2.3.4:99999"), false },
        { QStringLiteral("1.2.3.4:65536"), false },
        { QStringLiteral("1.2.3.4:65535"), false },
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
        { QStringLiteral("host:1514"), false },
        { QStringLiteral("host"), true },
        { QStringLiteral("fe80::1"), true },
        { QStringLiteral("a b"), false },
        { QStringLiteral("https://m"), false },
        { QStringLiteral("m/x"), false },
        { QString::fromUtf8("m\u00e4nager"), false },
        { QString(254, u'a'), false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.address.toStdString());
        EXPECT_EQ(isValidManagerAddress(test.address), test.valid);
    }
}

} // namespace
} // namespace zarvo
