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

QString configHome()
{
    return test::processRoot() + QStringLiteral("/config-home");
}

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

TEST(ChromeNativeHostRegistrationTest, writesOneReadableManifestPerBrowser)
{
    ChromeNativeHostRegistration::install(test::binDirectory(), configHome());

    const QString host = QDir::cleanPath(test::binDirectory() + QStringLiteral("/ZarvoVaultHost"));
    for (const QString& browser : browsers) {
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
    ASSERT_TRUE(Files::writeBytes("a file", configHome() + QStringLiteral("/chromium")));

    ChromeNativeHostRegistration::install(test::binDirectory(), configHome());

    EXPECT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome"))));
    EXPECT_TRUE(QFileInfo::exists(manifestPath(QStringLiteral("google-chrome-for-testing"))));
    EXPECT_FALSE(QFileInfo::exists(manifestPath(QStringLiteral("microsoft-edge"))));
    EXPECT_TRUE(logText(AppPaths::errorLogFile()).contains("Chrome password-vault native host registration failed: "));
    EXPECT_FALSE(logText(AppPaths::clientLogFile()).contains("registered at"));
}
