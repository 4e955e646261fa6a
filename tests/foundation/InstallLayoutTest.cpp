/*
 * Checks how paths are worked out from the folder a program runs in, and how the administrator's
 * settings file is read. InstallLayout turns the program's folder into a prefix, and the prefix
 * into the places for settings, helper programs and the library. SystemSettings reads key = value
 * lines from a path that can be overridden for the whole process. The tests create their folders
 * and files under processRoot().
 */
#include "ZarvoFoundation/InstallLayout.h"
#include "TestSupport.h"
#include "ZarvoFoundation/SystemSettings.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvo;

// The prefix is what remains once bin or libexec/zarvo-client is taken off, with or without a
// slash at the end. Settings live in etc under the prefix, except that the prefix /usr uses /etc:
// /opt/zarvo/bin gives /opt/zarvo/etc/zarvo-client, but /usr/bin gives /etc/zarvo-client.
TEST(InstallLayout, prefixAndSettingsFolder_followTheProgramsFolder)
{
    struct Case
    {
        const char* programDirectory;
        const char* prefix;
        const char* settings;
    } cases[] = {
        { "/usr/bin", "/usr", "/etc/zarvo-client" },
        { "/usr/libexec/zarvo-client", "/usr", "/etc/zarvo-client" },
        { "/usr/libexec/zarvo-client/", "/usr", "/etc/zarvo-client" },
        { "/opt/zarvo/bin", "/opt/zarvo", "/opt/zarvo/etc/zarvo-client" },
        { "/opt/zarvo/libexec/zarvo-client", "/opt/zarvo", "/opt/zarvo/etc/zarvo-client" },
        { "/usr/local/bin", "/usr/local", "/usr/local/etc/zarvo-client" },
        // Only the product's own folder under libexec counts as one.
        { "/srv/zarvo-client", "/srv", "/srv/etc/zarvo-client" },
        { "/home/dev/build/bin", "/home/dev/build", "/home/dev/build/etc/zarvo-client" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programDirectory);
        const QString prefix = InstallLayout::prefixOf(QString::fromLatin1(c.programDirectory));
        EXPECT_EQ(prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(InstallLayout::productConfigDirectory(prefix), QString::fromLatin1(c.settings));
    }
}

TEST(InstallLayout, programsAndLibrary_installedPlacesWhenPresent_elseTheBuildTree)
{
    const QString prefix = test::processRoot() + "/prefix";
    const QString bin = prefix + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // Without a libexec folder beside it, as in a build tree, the programs are expected next to
    // the caller.
    EXPECT_EQ(InstallLayout::programsDirectory(bin), bin);
    ASSERT_TRUE(QDir().mkpath(prefix + "/libexec/zarvo-client"));
    // The same question gets a new answer once the folder exists, so the disk is looked at on each
    // call and the first answer is not remembered.
    EXPECT_EQ(InstallLayout::programsDirectory(bin), prefix + "/libexec/zarvo-client");

    // These are candidates in order of preference, the product's own folder first. They are listed
    // although neither file exists, and they are the same from bin and from libexec.
    const QStringList expected { prefix + "/lib/zarvo-client/libzarvo-pqc.so", prefix + "/lib/libzarvo-pqc.so" };
    EXPECT_EQ(InstallLayout::pqcLibraryCandidates(bin), expected);
    EXPECT_EQ(InstallLayout::pqcLibraryCandidates(prefix + "/libexec/zarvo-client"), expected);
}

namespace {

// Writes the same file each time, replacing what the previous call left there. An empty path means
// that it could not be written; the content is on disk when the function returns, because the
// QFile is closed on leaving.
QString writeSettings(const QByteArray& text)
{
    const QString path = test::processRoot() + "/etc/client.conf";
    QDir().mkpath(test::processRoot() + "/etc");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    return path;
}

} // namespace

TEST(SystemSettings, read_takesKnownKeys_skipsCommentsAndUnknownKeys)
{
    // The first equals sign separates key from value, so "s3cr=t" keeps its own, and the spaces
    // around both are dropped. The unknown last key must not make the read fail.
    const QString path = writeSettings("# written by the administrator\n"
                                       "\n"
                                       "preregistration_key =  s3cr=t \n"
                                       "update_feed=https://updates.example.test/feed\n"
                                       "  agent_keyring = /usr/share/keyrings/agent.gpg\n"
                                       "code_signing_key = /etc/zarvo-client/trusted-signer.pub.pem\n"
                                       "later_key = kept for a later version\n");
    ASSERT_FALSE(path.isEmpty());
    const auto settings = SystemSettings::read(path);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->preregistrationKey, "s3cr=t");
    EXPECT_EQ(settings->updateFeed, "https://updates.example.test/feed");
    EXPECT_EQ(settings->agentKeyring, "/usr/share/keyrings/agent.gpg");
    EXPECT_EQ(settings->codeSigningKey, "/etc/zarvo-client/trusted-signer.pub.pem");
}

TEST(SystemSettings, read_missingFileIsEmpty_faultsAreErrors)
{
    const auto missing = SystemSettings::read(test::processRoot() + "/nowhere/client.conf");
    // A missing file counts as one with nothing set, so a system without settings is no error.
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->preregistrationKey.isEmpty() && missing->updateFeed.isEmpty()
        && missing->agentKeyring.isEmpty() && missing->codeSigningKey.isEmpty());

    // Lines are counted from 1, comments and good lines included; 0 stands for an error that
    // belongs to the file as a whole, such as its size.
    struct Case
    {
        const char* name;
        QByteArray text;
        SystemSettings::ReadError::Code code;
        int line;
    } cases[] = {
        { "no equals sign", "update_feed = https://a.test\nagent_keyring /x\n",
            SystemSettings::ReadError::Code::malformedLine, 2 },
        { "no key", "= value\n", SystemSettings::ReadError::Code::malformedLine, 1 },
        { "one byte over the limit", QByteArray(SystemSettings::maxFileBytes + 1, '#'),
            SystemSettings::ReadError::Code::tooLarge, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The oversized text is one long comment line, so its size is the one thing that can make
        // it fail.
        const auto result = SystemSettings::read(writeSettings(c.text));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_FALSE(result.error().description().isEmpty());
    }
    // At the limit the file is still read.
    EXPECT_TRUE(SystemSettings::read(writeSettings(QByteArray(SystemSettings::maxFileBytes, '#'))).has_value());
}

TEST(SystemSettings, path_overrideAndRestore)
{
    const QString installed = SystemSettings::path();
    // Just the end is compared, as the part before it depends on where the test program lies.
    EXPECT_TRUE(installed.endsWith("/zarvo-client/client.conf")) << installed.toStdString();
    SystemSettings::overridePath("/tmp/elsewhere.conf");
    EXPECT_EQ(SystemSettings::path(), "/tmp/elsewhere.conf");
    // The override is shared by the whole process, so it has to be lifted or later tests would
    // read from that path; an empty path brings back the installed one.
    SystemSettings::overridePath({});
    EXPECT_EQ(SystemSettings::path(), installed);
}
