#include "ZarvoClient/Security/Protection/OwnFiles.h"
#include "ProtectionTestSupport.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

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
        EXPECT_EQ(OwnFiles::inFolders(OwnFiles::resolved(base + QString::fromUtf8(item.path)), { root }), item.own);
    }
}

TEST(OwnFilesTest, theEdrFolderAndTheRunningProgramAreOurs)
{
    const QString edr = EndpointSecurity::edrDirectory();
    const OwnFiles& own = OwnFiles::installed();
    EXPECT_TRUE(own.contains(edr + QStringLiteral("/edr_history.jsonl")));
    EXPECT_FALSE(own.contains(edr + QStringLiteral("2/file")));
    EXPECT_TRUE(own.contains(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(own.contains(QStringLiteral("/tmp/sample")));
}

// Installed to a folder every program shares, the client is the only file there that is ours, and only while it
// is the file installed; the folders only the product fills are ours whole.
TEST(OwnFilesTest, aSharedProgramFolder_holdsOnlyTheClientAsOurs)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString prefix = QFileInfo(temporary.path()).canonicalFilePath();
    for (const char* folder : { "/bin", "/libexec/zarvo-client", "/lib/zarvo-client", "/share/zarvo-client" })
        ASSERT_TRUE(QDir().mkpath(prefix + QLatin1String(folder)));
    for (const char* file : { "/bin/ZarvoClient", "/bin/other", "/libexec/zarvo-client/zarvo-helper",
             "/lib/zarvo-client/libzarvo-pqc.so", "/share/zarvo-client/rules.yar", "/elsewhere" })
        ASSERT_TRUE(writeFile(prefix + QLatin1String(file), file));
    ASSERT_TRUE(QFile::link(prefix + QStringLiteral("/bin/ZarvoClient"), prefix + QStringLiteral("/to-client")));
    const OwnFiles own(prefix + QStringLiteral("/bin"));

    const struct
    {
        const char* path;
        bool own;
    } cases[] = {
        { "/bin/ZarvoClient", true },
        { "/to-client", true },
        { "/bin/other", false },
        { "/bin", false },
        { "/libexec/zarvo-client/zarvo-helper", true },
        { "/lib/zarvo-client/libzarvo-pqc.so", true },
        { "/share/zarvo-client/rules.yar", true },
        { "/elsewhere", false },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const QString path = prefix + QLatin1String(item.path);
        EXPECT_EQ(own.contains(path), item.own);
        EXPECT_EQ(own.containsResolved(OwnFiles::resolved(path)), item.own);
    }
    const std::optional<Files::Node> client = Files::node(prefix + QStringLiteral("/bin/ZarvoClient"));
    ASSERT_TRUE(client);
    EXPECT_TRUE(own.isProgram(*client));
    EXPECT_FALSE(own.isProgram(*Files::node(prefix + QStringLiteral("/bin/other"))));

    // Another file put in its place is not the client.
    ASSERT_TRUE(writeFile(prefix + QStringLiteral("/bin/ZarvoClient.new"), "replaced"));
    ASSERT_EQ(::rename(QFile::encodeName(prefix + QStringLiteral("/bin/ZarvoClient.new")).constData(),
                  QFile::encodeName(prefix + QStringLiteral("/bin/ZarvoClient")).constData()),
        0);
    EXPECT_FALSE(own.contains(prefix + QStringLiteral("/bin/ZarvoClient")));

    // As the package installs it: the rest of /usr/bin is scanned.
    const OwnFiles installed(QStringLiteral("/usr/bin"));
    EXPECT_FALSE(installed.folders().contains(QStringLiteral("/usr/bin")));
    for (const char* program : { "/usr/bin/sh", "/usr/bin/base64", "/bin/ls" }) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(installed.contains(QLatin1String(program)));
    }
}

} // namespace zarvo::test
