#include "ZarvoClient/Core/AppPaths.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

QFileDevice::Permissions modeOf(const QString& path)
{
    return QFile::permissions(path)
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther);
}

const QFileDevice::Permissions mode0700 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QStringList allDirectories()
{
    return { AppPaths::root(), AppPaths::config(), AppPaths::tavexConfig(), AppPaths::log(), AppPaths::tavexLog(),
        AppPaths::vosk(), AppPaths::cnf(), AppPaths::qr(), AppPaths::tavexQr(), AppPaths::profileData(),
        AppPaths::widgets(), AppPaths::auth(), AppPaths::run(), AppPaths::edr() };
}

} // namespace

TEST(AppPaths, resolveRoot_rules)
{
    struct Case
    {
        const char* name;
        QString variable, xdgDataHome, expected;
    } cases[] = {
        { "variable wins", "/srv/zarvo", "/xdg", "/srv/zarvo" },
        { "relative variable used unchanged", "data/here", "/xdg", "data/here" },
        { "empty variable is unset", "", "/xdg", "/xdg/Tessarivane/Zarvo Client" },
        { "no XDG_DATA_HOME", "", "", "/home/u/.local/share/Tessarivane/Zarvo Client" },
        { "relative XDG_DATA_HOME ignored", "", "rel", "/home/u/.local/share/Tessarivane/Zarvo Client" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppPaths::resolveRoot(c.variable, c.xdgDataHome, "/home/u"), c.expected);
    }
}

TEST(AppPaths, fixedFiles_liveInTheirDirectories)
{
    EXPECT_EQ(AppPaths::root(), qEnvironmentVariable("ZARVO_VPN_DATA"));
    EXPECT_EQ(AppPaths::tavexQr(), AppPaths::root() + "/qr/tessarivane");
    EXPECT_EQ(AppPaths::clientLogFile(), AppPaths::root() + "/cnf/log_python.log");
    EXPECT_EQ(AppPaths::accountsFile(), AppPaths::root() + "/cnf/available_accounts.conf");
    EXPECT_EQ(AppPaths::selectedProfileFile(), AppPaths::root() + "/vosk/email.txt");
    EXPECT_EQ(AppPaths::voskServerFile(), AppPaths::root() + "/vosk/voskserver");
}

TEST(AppPaths, bootstrap_freshRoot_createsPrivateDirectoriesAndSeedsUrl)
{
    AppPaths::bootstrap();
    for (const QString& directory : allDirectories()) {
        SCOPED_TRACE(directory.toStdString());
        ASSERT_TRUE(QFileInfo(directory).isDir());
        EXPECT_EQ(modeOf(directory), mode0700);
    }
    EXPECT_EQ(test::fileContents(AppPaths::voskServerFile(), "<missing>"), QByteArray(AppConstants::defaultVoskServer));
}

TEST(AppPaths, bootstrap_marksOnlyARootItMade)
{
    QDir(AppPaths::root()).removeRecursively();
    AppPaths::bootstrap();
    EXPECT_TRUE(QFileInfo::exists(AppPaths::rootMarkerFile()));
    EXPECT_EQ(QFileInfo(AppPaths::rootMarkerFile()).path(), AppPaths::root());

    // A folder that was there before (a home folder named by ZARVO_VPN_DATA) is never claimed.
    ASSERT_TRUE(QFile::remove(AppPaths::rootMarkerFile()));
    AppPaths::bootstrap();
    EXPECT_FALSE(QFileInfo::exists(AppPaths::rootMarkerFile()));
}

TEST(AppPaths, bootstrap_existingState_isLeftAlone)
{
    struct Case
    {
        const char* name;
        QByteArray voskContent;
    } cases[] = { { "empty url file", "" }, { "other url", "https://certs.example.org\n" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AppPaths::root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(AppPaths::vosk()));
        QFile::setPermissions(AppPaths::root(),
            mode0700 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        ASSERT_TRUE(Files::writeBytes(c.voskContent, AppPaths::voskServerFile()));

        AppPaths::bootstrap();
        AppPaths::bootstrap();

        EXPECT_EQ(test::fileContents(AppPaths::voskServerFile(), "<missing>"), c.voskContent);
        EXPECT_NE(modeOf(AppPaths::root()), mode0700);
        EXPECT_EQ(modeOf(AppPaths::edr()), mode0700);
    }
}

TEST(AppPaths, bootstrap_afterRootRemoved_recreatesEverything)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(QDir(AppPaths::root()).removeRecursively());
    AppPaths::bootstrap();
    for (const QString& directory : allDirectories()) {
        EXPECT_TRUE(QFileInfo(directory).isDir()) << directory.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(AppPaths::voskServerFile()));
}

TEST(AppPaths, accountKeyDirectory_createsCompanyAndEmailFolders)
{
    const std::optional<QString> directory = AppPaths::accountKeyDirectory("acme", "ann@acme.com");
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, AppPaths::auth() + "/acme/ann@acme.com");
    EXPECT_EQ(modeOf(AppPaths::auth() + "/acme"), mode0700);
    EXPECT_EQ(modeOf(*directory), mode0700);
}

TEST(AppPaths, accountKeyDirectory_namesThatLeaveAuth_areRefusedAndCreateNothing)
{
    AppPaths::bootstrap();
    const struct
    {
        const char* company;
        const char* email;
    } cases[] = {
        { "..", "escaped" },
        { "acme", ".." },
        { "../outside", "ann@acme.com" },
        { "acme", "a/b" },
        { "", "ann@acme.com" },
        { "acme", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " / " + c.email);
        EXPECT_EQ(AppPaths::accountKeyDirectory(c.company, c.email), std::nullopt);
    }
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root() + "/escaped"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::root() + "/outside"));
    EXPECT_TRUE(QDir(AppPaths::auth()).isEmpty());
}

TEST(AppPaths, resources_inBuildTree_holdTheCatalogues)
{
    EXPECT_TRUE(QFileInfo::exists(AppPaths::resources() + "/Localizable/en.json"));
    EXPECT_TRUE(QFileInfo::exists(AppPaths::sourceResources() + "/Localizable/en.json"));
    EXPECT_EQ(AppPaths::binDirectory(), test::binDirectory());
}

TEST(AppConstants, appVersion_withoutVersion_is300)
{
    EXPECT_EQ(AppConstants::appVersion(), "3.0.0");
}
