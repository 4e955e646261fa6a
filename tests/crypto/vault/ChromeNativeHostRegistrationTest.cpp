#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zarvo;

namespace {

// Each test its own, so no test sees another's browsers.
QString configHome()
{
    return test::processRoot() + QStringLiteral("/config-home-")
        + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// PATH holds only the named browser programs while it lives.
class BrowserPrograms
{
public:
    explicit BrowserPrograms(const QStringList& names)
        : m_saved(qgetenv("PATH"))
    {
        const QString folder = configHome() + QStringLiteral("-bin");
        QDir().mkpath(folder);
        for (const QString& name : names)
            EXPECT_TRUE(Files::writeBytes("#!/bin/sh\n", folder + QLatin1Char('/') + name,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~BrowserPrograms() { qputenv("PATH", m_saved); }
    BrowserPrograms(const BrowserPrograms&) = delete;
    BrowserPrograms& operator=(const BrowserPrograms&) = delete;

private:
    QByteArray m_saved;
};

QString logText(const QString& path)
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(test::fileContents(path));
}

QString manifestPath(const QString& browser)
{
    return configHome() + QLatin1Char('/') + browser + QStringLiteral("/NativeMessagingHosts/")
        + QLatin1String(ChromeNativeHostRegistration::manifestFileName);
}

const QStringList browsers { "google-chrome", "google-chrome-for-testing", "chromium", "microsoft-edge" };

} // namespace

// Chrome is known by the folder it made, Edge by its program; Chromium and Chrome for Testing are not there.
TEST(ChromeNativeHostRegistrationTest, writesOneReadableManifestPerBrowserOnThisComputer)
{
    ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/google-chrome")));
    const BrowserPrograms programs({ QStringLiteral("microsoft-edge-stable") });
    ChromeNativeHostRegistration::install(test::binDirectory(), configHome());

    EXPECT_FALSE(QFileInfo::exists(configHome() + QStringLiteral("/chromium")));
    EXPECT_FALSE(QFileInfo::exists(configHome() + QStringLiteral("/google-chrome-for-testing")));
    const QString host = QDir::cleanPath(test::binDirectory() + QStringLiteral("/ZarvoVaultHost"));
    for (const QString& browser : { QStringLiteral("google-chrome"), QStringLiteral("microsoft-edge") }) {
        SCOPED_TRACE(browser.toStdString());
        const QByteArray bytes = test::fileContents(manifestPath(browser));
        const QJsonObject manifest = QJsonDocument::fromJson(bytes).object();
        EXPECT_EQ(manifest.keys(), (QStringList { "allowed_origins", "description", "name", "path", "type" }));
        EXPECT_LT(bytes.indexOf("allowed_origins"), bytes.indexOf("\"type\""));
        EXPECT_EQ(manifest.value("name"), "com.zarvo.password_vault");
        EXPECT_EQ(manifest.value("description"), "Zarvo Password Vault Native Host");
        EXPECT_EQ(manifest.value("path"), host);
        EXPECT_EQ(manifest.value("type"), "stdio");
        EXPECT_EQ(manifest.value("allowed_origins").toArray(),
            (QJsonArray { "chrome-extension://kdhmbleofapgnjcikdhmbleofapgnjci/",
                "chrome-extension://ojcnpagbfelmhdkiojcnpagbfelmhdki/" }));
        EXPECT_EQ(test::fileMode(manifestPath(browser)), 0644u);
        EXPECT_EQ(test::fileMode(QFileInfo(manifestPath(browser)).path()), 0755u);
    }
    EXPECT_TRUE(logText(AppPaths::clientLogFile())
                    .contains(QStringLiteral("Chrome password-vault native host registered at ") + host));
}

TEST(ChromeNativeHostRegistrationTest, withoutTheHostProgramWritesNothingAndLeavesOlderManifests)
{
    const QString older = manifestPath(QStringLiteral("chromium"));
    ASSERT_TRUE(Files::writeBytes("{\"path\": \"/elsewhere/ZarvoVaultHost\"}", older));
    const QString emptyBin = test::processRoot() + QStringLiteral("/empty-bin");
    ASSERT_TRUE(QDir().mkpath(emptyBin));
    // A host file that cannot be run counts as missing.
    ASSERT_TRUE(Files::writeBytes("#!/bin/sh\n", emptyBin + QStringLiteral("/ZarvoVaultHost"), Files::ownerOnly));

    ChromeNativeHostRegistration::install(emptyBin, configHome());

    EXPECT_EQ(test::fileContents(older), "{\"path\": \"/elsewhere/ZarvoVaultHost\"}");
    EXPECT_FALSE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome"))));
    EXPECT_TRUE(logText(AppPaths::clientLogFile())
                    .contains("Chrome vault host is not bundled; native messaging registration skipped"));
}

TEST(ChromeNativeHostRegistrationTest, stopsAtAFolderItCannotMakeAndKeepsTheEarlierManifests)
{
    ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/google-chrome-for-testing")));
    ASSERT_TRUE(Files::writeBytes("a file", configHome() + QStringLiteral("/chromium")));
    const BrowserPrograms programs(
        { QStringLiteral("google-chrome"), QStringLiteral("chromium"), QStringLiteral("microsoft-edge") });

    ChromeNativeHostRegistration::install(test::binDirectory(), configHome());

    EXPECT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome"))));
    EXPECT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome-for-testing"))));
    EXPECT_FALSE(QFileInfo::exists(manifestPath(QStringLiteral("microsoft-edge"))));
    EXPECT_TRUE(logText(AppPaths::errorLogFile()).contains("Chrome password-vault native host registration failed: "));
    EXPECT_FALSE(logText(AppPaths::clientLogFile()).contains("registered at"));
}

TEST(ChromeNativeHostRegistrationTest, uninstallTakesOnlyTheProductsManifests)
{
    ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/google-chrome")));
    const QString other = configHome() + QStringLiteral("/chromium/NativeMessagingHosts/org.other.host.json");
    ASSERT_TRUE(Files::writeBytes("{}", other));
    {
        const BrowserPrograms programs({ QStringLiteral("chromium") });
        ChromeNativeHostRegistration::install(test::binDirectory(), configHome());
    }
    ASSERT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome"))));
    ASSERT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("chromium"))));

    ChromeNativeHostRegistration::uninstall(configHome());

    for (const QString& browser : browsers)
        EXPECT_FALSE(QFileInfo::exists(manifestPath(browser))) << browser.toStdString();
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_FALSE(QFileInfo::exists(configHome() + QStringLiteral("/google-chrome/NativeMessagingHosts")));
    EXPECT_TRUE(QFileInfo::exists(configHome() + QStringLiteral("/google-chrome")));
}
