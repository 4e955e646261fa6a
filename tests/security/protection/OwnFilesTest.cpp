#include "ZarvoClient/Security/Protection/OwnFiles.h"
#include "ProtectionTestSupport.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvo::test {

TEST(OwnFilesTest, pathsAreComparedWithTheirLinksResolved)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString base = QFileInfo(temporary.path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/edr");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/quarantine")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/edr-old")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(root, base + QStringLiteral("/to-edr")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/elsewhere"), root + QStringLiteral("/out")));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/elsewhere/file"), "x"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/quarantine"), base + QStringLiteral("/elsewhere/in")));

    struct Case
    {
        const char* path;
        bool own;
    };
    const Case cases[] = {
        { "/edr", true },
        { "/edr/", true },
        { "/edr/quarantine/item", true },
        { "/edr/not-yet-created", true },
        { "/edr-old/file", false }, // a sibling that merely starts with the root's name
        { "/edrfile", false },
        { "/to-edr/quarantine/item", true }, // through a link into the root
        { "/edr/out/file", false }, // through a link out of it
        { "/elsewhere/in/item", true },
        { "/edr/../edr-old/file", false },
        { "/elsewhere/file", false },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(OwnFiles::contains(base + QString::fromUtf8(item.path), { root }), item.own);
    }
}

TEST(OwnFilesTest, theEdrFolderAndTheProgramFolderAreOurs)
{
    const QString edr = EndpointSecurity::edrDirectory();
    EXPECT_TRUE(OwnFiles::isOurOwnFile(edr + QStringLiteral("/edr_history.jsonl")));
    EXPECT_FALSE(OwnFiles::isOurOwnFile(edr + QStringLiteral("2/file")));
    EXPECT_TRUE(OwnFiles::isOurOwnFile(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(OwnFiles::isOurOwnFile(QStringLiteral("/tmp/sample")));
}

} // namespace zarvo::test
