#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include <openssl/opensslv.h>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(TLSGroupSupport, classicGroupsAreSupportedAndNonsenseIsNot)
{
    EXPECT_TRUE(TLSGroupSupport::supportsTLSGroup(QStringLiteral("x25519")));
    EXPECT_TRUE(TLSGroupSupport::supportsTLSGroup(QStringLiteral("secp384r1")));
    EXPECT_FALSE(TLSGroupSupport::supportsTLSGroup(QString()));
    EXPECT_FALSE(TLSGroupSupport::supportsTLSGroup(QStringLiteral("no-such-group")));
    // A list is not one group, even when every entry exists.
    EXPECT_FALSE(TLSGroupSupport::supportsTLSGroup(QStringLiteral("x25519:secp256r1")));
}

TEST(TLSGroupSupport, supportedGroups_keepTheirOrder)
{
    const QStringList groups = TLSGroupSupport::supportedTLSGroups();
    ASSERT_GE(groups.size(), 3);
    EXPECT_EQ(groups.mid(groups.size() - 3),
        (QStringList { QStringLiteral("x25519"), QStringLiteral("secp256r1"), QStringLiteral("secp384r1") }));
#if OPENSSL_VERSION_NUMBER < 0x30500000L
    // OpenSSL before 3.5 has no ML-KEM groups: only the classic three remain.
    EXPECT_EQ(groups.size(), 3);
#endif
}

} // namespace
} // namespace zarvo
