#include "ZarvoClient/Core/Preferences.h"

#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/JsonSettingsFormat.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Uninstall.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcFiles.h"
#include "ZarvoPlatform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace zarvo::Preferences {

namespace {

constexpr qint64 loginItemQueryIntervalMs = 2000;
// A URL; anything longer is not one and gives the default.
constexpr qint64 maxVoskServerBytes = 4096;

std::mutex loginItemStatusLock;
std::optional<qint64> loginItemStatusReadAt;
std::shared_ptr<LoginItem> loginItemOverride;

QSettings defaults()
{
    return QSettings(
        jsonSettingsFormat(), QSettings::UserScope, QStringLiteral("Tessarivane"), QStringLiteral("Zarvo Client"));
}

std::shared_ptr<LoginItem> loginItem()
{
    std::lock_guard lock(loginItemStatusLock);
    if (loginItemOverride)
        return loginItemOverride;
    return std::make_shared<XdgAutostartLoginItem>(QCoreApplication::applicationFilePath());
}

void clearLoginItemQueryTime()
{
    std::lock_guard lock(loginItemStatusLock);
    loginItemStatusReadAt.reset();
}

QString statusText(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::NotRegistered:
        return QStringLiteral("not registered");
    case LoginItemStatus::Enabled:
        return QStringLiteral("enabled");
    case LoginItemStatus::RequiresApproval:
        return QStringLiteral("requires approval in the desktop's startup applications");
    case LoginItemStatus::NotFound:
        return QStringLiteral("not found");
    }
    return QStringLiteral("an unrecognised state");
}

bool boolOrTrue(const QString& key)
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
}

} // namespace

QVariant value(const QString& key)
{
    return defaults().value(key);
}

bool setValue(const QString& key, const QVariant& value)
{
    if (UserDataWrites::held())
        return false;
    QSettings settings = defaults();
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void remove(const QString& key)
{
    if (!UserDataWrites::held())
        defaults().remove(key);
}

void removeDomain()
{
    QSettings settings = defaults();
    settings.clear();
    settings.sync();
    QFile::remove(settings.fileName());
    // The maker's folder goes with its last file; rmdir leaves it when anything else is in it.
    QDir().rmdir(QFileInfo(settings.fileName()).absolutePath());
}

bool launchAtLogin()
{
    const qint64 now = Clock::nowMs();
    bool query = false;
    {
        std::lock_guard lock(loginItemStatusLock);
        const qint64 sinceLast = loginItemStatusReadAt ? now - *loginItemStatusReadAt : -1;
        query = !loginItemStatusReadAt || sinceLast >= loginItemQueryIntervalMs;
        if (query)
            loginItemStatusReadAt = now;
    }
    const QString key = QStringLiteral("zarvo.launchAtLogin");
    if (!query)
        return value(key).toBool();
    const bool enabled = loginItem()->status() == LoginItemStatus::Enabled;
    if (value(key).toBool() != enabled || !value(key).isValid())
        setValue(key, enabled);
    return enabled;
}

std::expected<void, LoginItemError> setLaunchAtLogin(bool enabled)
{
    const auto item = loginItem();
    const auto changed = enabled ? item->registerApplication() : item->unregisterApplication();
    if (!changed) {
        Log::error(
            QStringLiteral("Could not %1 open-at-login: %2")
                .arg(enabled ? QStringLiteral("enable") : QStringLiteral("disable"), changed.error().description()));
        clearLoginItemQueryTime();
        return std::unexpected(changed.error());
    }
    const LoginItemStatus status = item->status();
    Log::client(QStringLiteral("Open-at-login %1; the desktop reports %2")
                    .arg(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"), statusText(status)));
    setValue(QStringLiteral("zarvo.launchAtLogin"), status == LoginItemStatus::Enabled);
    clearLoginItemQueryTime();
    if (enabled && status != LoginItemStatus::Enabled)
        return std::unexpected(LoginItemError { LoginItemError::Code::switchedOff, {} });
    return {};
}

void setLoginItemForTesting(std::shared_ptr<LoginItem> item)
{
    {
        std::lock_guard lock(loginItemStatusLock);
        loginItemOverride = std::move(item);
    }
    clearLoginItemQueryTime();
}

QString transferSaveFolder()
{
    const QString stored = value(QStringLiteral("zarvo.transferSaveFolder")).toString();
    if (!stored.isEmpty() && QFileInfo::exists(stored))
        return stored;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : downloads;
}

bool systemBanners()
{
    return boolOrTrue(QStringLiteral("zarvo.systemBanners"));
}

bool widgetsAlwaysVisible()
{
    return boolOrTrue(QStringLiteral("zarvo.widgets.alwaysVisible"));
}

QString voskServer()
{
    const QString text
        = QString::fromUtf8(Files::readBytes(AppPaths::voskServerFile(), maxVoskServerBytes).value_or(QByteArray()))
              .trimmed();
    return text.isEmpty() ? QString::fromLatin1(AppConstants::defaultVoskServer) : text;
}

bool autoConnect()
{
    return Files::readBoolPreference(AppPaths::preferencesFile(), false);
}

bool setAutoConnect(bool enabled)
{
    if (!Files::writeFlag(AppPaths::preferencesFile(), enabled))
        return false;
    return enabled || Files::writeFlag(AppPaths::sconnFile(), false);
}

bool shareDeviceStatistics()
{
    return Files::readBoolPreference(AppPaths::statisticsFile(), false);
}

bool setShareDeviceStatistics(bool enabled)
{
    return Files::writeFlag(AppPaths::statisticsFile(), enabled);
}

bool allowsPlainTransport()
{
    const QVariant stored = value(QStringLiteral("zarvo.development.allowPlainTransport"));
    return stored.typeId() == QMetaType::Bool && stored.toBool();
}

double bootTimeFromProcStat(const QByteArray& procStat)
{
    for (const QByteArray& line : procStat.split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const double seconds = line.mid(6).trimmed().toDouble(&ok);
            return ok ? seconds : 0;
        }
    }
    return 0;
}

bool shouldAutoConnectThisLaunch()
{
    const double boot = bootTimeFromProcStat(ProcFiles::read(ProcFiles::File::stat));
    const QString key = QStringLiteral("vpn.autoConnectBoot");
    if (value(key).toDouble() == boot)
        return false;
    // The boot is used up before the flag is read, so switching auto-connect on later in this boot
    // does not make a later launch connect.
    setValue(key, boot);
    return autoConnect();
}

std::optional<QDateTime> sleepIntentRecordedAt()
{
    const QVariant stored = value(QStringLiteral("vpn.sleepIntentAt"));
    if (stored.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return stored.toDateTime();
}

void setSleepIntentRecordedAt(const std::optional<QDateTime>& when)
{
    if (when)
        setValue(QStringLiteral("vpn.sleepIntentAt"), *when);
    else
        remove(QStringLiteral("vpn.sleepIntentAt"));
}

} // namespace zarvo::Preferences
