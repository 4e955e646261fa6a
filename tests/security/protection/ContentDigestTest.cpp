/*
 * Compares the digests of files and the short identifiers of strings with published SHA-256
 * results. Each content is written to one shared file, hashed from there, and hashed again
 * directly as a string.
 */
#include "TestSupport.h"

#include "ZarvoClient/Security/Protection/ContentDigest.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Stored findings and quarantine entries carry these values, so they must stay SHA-256's exactly.
TEST(ContentDigestTest, fileDigestsAndIdentifiersAreSha256sKnownAnswers)
{
    struct Case
    {
        QByteArray content;
        const char* digest;
    };
    const Case cases[] = {
        { QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { QByteArrayLiteral("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // Longer than one read of the file.
        { QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    const QString path = test::processRoot() + QStringLiteral("/digested.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.left(8).toStdString());
        QFile file(path);
        // Truncating matters because the cases reuse one path; remains of a longer content would
        // change the digest.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.content), c.content.size());
        file.close();
        EXPECT_EQ(ContentDigest::ofFile(path), QString::fromLatin1(c.digest));
        // An identifier is the first 16 hex digits of the digest, so "abc" gives
        // "ba7816bf8f01cfea".
        EXPECT_EQ(ContentDigest::identifier(QString::fromLatin1(c.content)), QString::fromLatin1(c.digest).left(16));
    }
    // A missing file gives no value, which keeps it distinct from an empty file with its own valid
    // digest.
    EXPECT_FALSE(ContentDigest::ofFile(path + QStringLiteral(".missing")).has_value());
}

} // namespace
} // namespace zarvo
