#include "ZarvoClient/Core/AccountRecord.h"

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

AccountRecord base()
{
    return { .email = "ann@acme.com",
        .companyName = "acme",
        .deviceID = "D1",
        .wsURL = "wss://acme.example/api/v1/client/ws/D1",
        .active = true,
        .revoked = std::nullopt,
        .gateways = std::nullopt };
}

} // namespace

TEST(AccountRecord, toJsonLine_eachShape)
{
    const QByteArray tail
        = R"("company_name":"acme","device_id":"D1","ws_url":"wss:\/\/acme.example\/api\/v1\/client\/ws\/D1"})";
    struct Case
    {
        const char* name;
        bool active;
        std::optional<bool> revoked;
        std::optional<QStringList> gateways;
        QByteArray head;
    } cases[] = {
        { "plain", true, std::nullopt, std::nullopt, R"({"email":"ann@acme.com","active":true,)" },
        { "inactive", false, std::nullopt, std::nullopt, R"({"email":"ann@acme.com","active":false,)" },
        { "revoked", true, true, std::nullopt, R"({"email":"ann@acme.com","active":true,"revoked":true,)" },
        { "restored", false, false, std::nullopt, R"({"email":"ann@acme.com","active":false,"revoked":false,)" },
        { "no gateways", true, std::nullopt, QStringList(), R"({"email":"ann@acme.com","active":true,"gateways":[],)" },
        { "gateways", true, false, QStringList({ "eu/1", "us" }),
            R"({"email":"ann@acme.com","active":true,"revoked":false,"gateways":["eu\/1","us"],)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountRecord record = base();
        record.active = c.active;
        record.revoked = c.revoked;
        record.gateways = c.gateways;
        EXPECT_EQ(record.toJsonLine(), c.head + tail);
        EXPECT_EQ(AccountRecord::fromJson(record.toJsonLine()), record);
    }
}

TEST(AccountRecord, id_isCompanyBarEmail)
{
    EXPECT_EQ(base().id(), "acme|ann@acme.com");
}

TEST(AccountRecord, fromJson_table)
{
    struct Case
    {
        const char* name;
        QByteArray json;
        bool decodes;
    } cases[] = {
        { "keys in any order, unknown ignored",
            R"({"ws_url":"w","device_id":"d","company_name":"c","active":false,"email":"e","extra":1})", true },
        { "null optionals are absent",
            R"({"email":"e","active":true,"revoked":null,"gateways":null,"company_name":"c","device_id":"d","ws_url":"w"})",
            true },
        { "missing ws_url", R"({"email":"e","active":true,"company_name":"c","device_id":"d"})", false },
        { "active as text", R"({"email":"e","active":"true","company_name":"c","device_id":"d","ws_url":"w"})", false },
        { "active as number", R"({"email":"e","active":1,"company_name":"c","device_id":"d","ws_url":"w"})", false },
        { "revoked as text",
            R"({"email":"e","active":true,"revoked":"no","company_name":"c","device_id":"d","ws_url":"w"})", false },
        { "gateway not text",
            R"({"email":"e","active":true,"gateways":["a",1],"company_name":"c","device_id":"d","ws_url":"w"})",
            false },
        { "gateways not a list",
            R"({"email":"e","active":true,"gateways":"a","company_name":"c","device_id":"d","ws_url":"w"})", false },
        { "device id as number", R"({"email":"e","active":true,"company_name":"c","device_id":5,"ws_url":"w"})",
            false },
        { "array", R"([1,2])", false },
        { "not json", "email=e", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountRecord::fromJson(c.json).has_value(), c.decodes);
    }
}
