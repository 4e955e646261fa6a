#include "ZarvoClient/Accounts/CompanyName.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const QString domain = QString(".") + CompanyName::managementDomain;

struct TargetCase
{
    QString typed;
    QString canonical;
    QString host;
    QString scheme;
};

void expectTargets(const std::vector<TargetCase>& cases)
{
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto target = CompanyName::parseTarget(c.typed);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->canonical, c.canonical);
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->scheme, c.scheme);
    }
}

QJsonObject aliasFile()
{
    QFile file(AppPaths::companyAliasesFile());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

TEST(CompanyName, parseTarget_table)
{
    expectTargets({
        { "  Acme  Big_corp __ Ltd \n", "acme-big-corp-ltd", "acme-big-corp-ltd" + domain, "https" },
        { "ACME", "acme", "acme" + domain, "https" },
        { "http://acme", "acme", "acme" + domain, "https" },
        { "HTTPS://Acme/enrol", "acme", "acme" + domain, "https" },
        { "http://Tavex.Example.com/x", "Tavex.Example.com", "Tavex.Example.com", "https" },
        { "wss://10.0.0.5/ws", "10.0.0.5", "10.0.0.5", "https" },
        { "https://ws://10.0.0.5", "10.0.0.5", "10.0.0.5", "https" },
        { "10.0.0.256", "10.0.0.256", "10.0.0.256", "https" },
        { "10.0.0", "10.0.0", "10.0.0", "https" },
        { "tavex.acme.com", "tavex.acme.com", "tavex.acme.com", "https" },
    });
}

TEST(CompanyName, parseTarget_addressLiteral_plainOnlyWhenDevelopmentAllowsIt)
{
    // Without the development setting an address never gets plain http.
    expectTargets({
        { "http://10.0.0.5/path", "10.0.0.5", "10.0.0.5", "https" },
        { "10.0.0.5", "10.0.0.5", "10.0.0.5", "https" },
    });
    Preferences::setValue("zarvo.development.allowPlainTransport", true);
    expectTargets({
        { "http://10.0.0.5/path", "10.0.0.5", "10.0.0.5", "http" },
        { "ws://10.0.0.5", "10.0.0.5", "10.0.0.5", "http" },
        { "10.0.0.5", "10.0.0.5", "10.0.0.5", "http" },
        { "127..0.0.1", "127..0.0.1", "127..0.0.1", "http" },
        { "wss://10.0.0.5", "10.0.0.5", "10.0.0.5", "https" },
        { "http://10.0.0.256", "10.0.0.256", "10.0.0.256", "https" },
        { "http://intranet.acme", "intranet.acme", "intranet.acme", "https" },
    });
}

TEST(CompanyName, parseTarget_namesThatCannotBeAFolder_areRefused)
{
    for (const QString typed : { "", "   ", "..", "https://../etc", ".", "http:///acme" }) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_FALSE(CompanyName::parseTarget(typed));
    }
}

TEST(CompanyName, alias_firstLabelRecorded_storedValueWins)
{
    AppPaths::bootstrap();
    EXPECT_EQ(CompanyName::alias("tavex.acme.com"), "tavex");
    EXPECT_EQ(CompanyName::alias("beta"), "beta");
    EXPECT_EQ(aliasFile(), QJsonObject({ { "tavex.acme.com", "tavex" }, { "beta", "beta" } }));

    ASSERT_TRUE(Files::writeText(R"({"tavex.acme.com":"Acme HQ"})", AppPaths::companyAliasesFile()));
    EXPECT_EQ(CompanyName::alias("tavex.acme.com"), "Acme HQ");
    EXPECT_EQ(CompanyName::alias("..x"), "x");
}

TEST(CompanyName, alias_ofAnAddress_isTheWholeAddress_evenOverAnOldRecordedLabel)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(Files::writeText(R"({"127.0.0.1:8443":"127"})", AppPaths::companyAliasesFile()));
    for (const char* address : { "127.0.0.1:8443", "127.0.0.2", "10.0.0.5", "[::1]:8443", "fd00::5" }) {
        SCOPED_TRACE(address);
        EXPECT_EQ(CompanyName::alias(address), address);
    }
    // A name that only starts like one keeps its first label.
    EXPECT_EQ(CompanyName::alias("10.acme.com"), "10");
}

TEST(CompanyName, alias_damagedFile_isReplacedByTheNewAliasOnly)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(Files::writeText(R"({"old":"Old", "bad": 3})", AppPaths::companyAliasesFile()));
    EXPECT_EQ(CompanyName::alias("old"), "old");
    EXPECT_EQ(aliasFile(), QJsonObject({ { "old", "old" } }));
}
