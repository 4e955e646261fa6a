/*
 * Checks how a stored policy record is read back: well-formed JSON gives its decoded fields,
 * content the reader refuses gives a disabled policy with neither token nor server, and an absent
 * file gives no policy. Each case goes through one shared path, written and closed before it is
 * read.
 */
#include "ZarvoClient/Backend/Management/StoredAssistantPolicy.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(StoredAssistantPolicy, read_decodesTheRecordOrFallsBackToDisabled)
{
    // In the last case the padding is legal JSON whitespace and the record itself says enabled, so
    // only its size, past 1,048,576 bytes, can turn the result to disabled.
    const struct
    {
        const char* name;
        QByteArray content;
        bool enabled;
        std::optional<QString> token;
        std::optional<QString> server;
    } cases[] = {
        { "full record",
            R"({"enabled":true,"capabilities":["chat"],"token":"t","server":"https://a.example","expiresAt":5})", true,
            QStringLiteral("t"), QStringLiteral("https://a.example") },
        { "disabled with token", R"({"enabled":false,"capabilities":[],"token":"t"})", false, QStringLiteral("t"),
            std::nullopt },
        { "null optionals", R"({"enabled":true,"capabilities":[],"token":null})", true, std::nullopt, std::nullopt },
        { "not json", "{enabled", false, std::nullopt, std::nullopt },
        { "no capabilities", R"({"enabled":true,"token":"t"})", false, std::nullopt, std::nullopt },
        { "capability not text", R"({"enabled":true,"capabilities":[1],"token":"t"})", false, std::nullopt,
            std::nullopt },
        { "token not text", R"({"enabled":true,"capabilities":[],"token":7})", false, std::nullopt, std::nullopt },
        { "larger than a mebibyte", QByteArray(1024 * 1024, ' ') + R"({"enabled":true,"capabilities":[]})", false,
            std::nullopt, std::nullopt },
    };
    const QString path = test::processRoot() + QStringLiteral("/ossia_policy.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const std::optional<StoredAssistantPolicy> policy = StoredAssistantPolicy::read(path);
        // A refused record must still yield a policy, which keeps it distinct from the missing
        // file checked after the loop.
        ASSERT_TRUE(policy.has_value());
        EXPECT_EQ(policy->enabled, c.enabled);
        EXPECT_EQ(policy->token, c.token);
        EXPECT_EQ(policy->server, c.server);
    }
    QFile::remove(path);
    EXPECT_FALSE(StoredAssistantPolicy::read(path).has_value());
}

} // namespace
} // namespace zarvo
