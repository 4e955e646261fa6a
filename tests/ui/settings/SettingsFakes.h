#pragma once

#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPage.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsServices.h"
#include "ZarvoClient/UI/Shell/ModelSettingsPageModel.h"
#include "ZarvoPlatform/LoginItem.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace zarvo::test {

// The repairs as asked; the removal answers at once with the scripted outcome of taking the service down.
class RecordingTunnelRepair final : public TunnelRepair
{
public:
    explicit RecordingTunnelRepair(const FakeAppServices& services)
        : m_services(services)
    {
    }

    void forceDisconnect() override { calls << QStringLiteral("forceDisconnect"); }
    void removeConfiguration(std::function<void(std::expected<void, TunnelServiceInstallError>)> done) override
    {
        // Which stops had been asked by then tells whether the removal waited for the disconnect.
        calls << QStringLiteral("removeConfiguration after %1 disconnect").arg(m_services.calls().disconnects);
        done(deactivation);
    }

    void checkService(std::function<void(bool running)> done) override { done(serviceRunning); }

    QStringList calls;
    std::expected<void, TunnelServiceInstallError> deactivation;
    bool serviceRunning = true;

private:
    const FakeAppServices& m_services;
};

class RecordingLocation final : public LocationSwitch
{
public:
    void requestAuthorization() override { calls << QStringLiteral("requestAuthorization"); }
    void startIfPermitted() override { calls << QStringLiteral("startIfPermitted"); }
    void stop() override { calls << QStringLiteral("stop"); }

    QStringList calls;
};

// Opening at login as the system would answer.
class ScriptedLoginItem final : public LoginItem
{
public:
    LoginItemStatus status() const override { return current; }
    std::expected<void, LoginItemError> registerApplication() override
    {
        if (refusal)
            return std::unexpected(*refusal);
        current = afterRegistering;
        return {};
    }
    std::expected<void, LoginItemError> unregisterApplication() override
    {
        if (refusal)
            return std::unexpected(*refusal);
        current = LoginItemStatus::NotRegistered;
        return {};
    }

    LoginItemStatus current = LoginItemStatus::NotRegistered;
    LoginItemStatus afterRegistering = LoginItemStatus::Enabled;
    std::optional<LoginItemError> refusal;
};

// A setting as stored, read by the test itself.
inline QVariant stored(const QString& key)
{
    const TestsOwnReads own;
    return Preferences::value(key);
}

// A setting the test stores before the page reads it.
inline void store(const QString& key, const QVariant& value)
{
    const TestsOwnReads own;
    Preferences::setValue(key, value);
}

inline QStringList flagFiles()
{
    return { AppPaths::preferencesFile(), AppPaths::sconnFile(), AppPaths::statisticsFile(),
        AppPaths::autoUpdateFile() };
}

inline void write(const QString& path, const QByteArray& bytes)
{
    const TestsOwnReads own;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline std::optional<QByteArray> read(const QString& path)
{
    const TestsOwnReads own;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A settings page over a scripted view-model and recording services, on a clean data root and settings.
// The page is made on first use, after the test has written the starting values.
class SettingsHarness
{
public:
    SettingsHarness()
    {
        const TestsOwnReads own;
        AppPaths::bootstrap();
        for (const QString& file : flagFiles())
            QFile::remove(file);
        Preferences::removeDomain();
        Preferences::setLoginItemForTesting(loginItem);
    }
    ~SettingsHarness() { Preferences::setLoginItemForTesting(nullptr); }
    SettingsHarness(const SettingsHarness&) = delete;
    SettingsHarness& operator=(const SettingsHarness&) = delete;

    SettingsPage& page()
    {
        if (!m_page) {
            m_page = std::make_unique<SettingsPage>(pageModel, services, clock);
            m_page->resize(500, 900);
            // The cards take clicks once they show what is stored.
            settle();
            EXPECT_TRUE(m_page->state().isLoaded());
        }
        return *m_page;
    }

    template <typename Child> Child* find(const QString& name)
    {
        auto* child = page().findChild<Child*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }

    std::optional<SettingsPageState::Feedback> feedback() { return page().state().feedback(); }
    // Returns once the reads and writes asked so far are done and their answers shown.
    void settle()
    {
        files.drain();
        QCoreApplication::sendPostedEvents();
    }

    ModelHarness harness;
    ModelSettingsPageModel pageModel { harness.model };
    RecordingTunnelRepair tunnel { harness.services };
    RecordingLocation location;
    int bannerRequests = 0;
    SettingsFiles files;
    SettingsServices services { tunnel, location, files, [this] { ++bannerRequests; } };
    TestClock clock;
    std::shared_ptr<ScriptedLoginItem> loginItem = std::make_shared<ScriptedLoginItem>();

private:
    std::unique_ptr<SettingsPage> m_page;
};

} // namespace zarvo::test
