#pragma once

#include "ZarvoPlatform/LoginItemError.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <expected>
#include <memory>
#include <optional>

namespace zarvo {
class LoginItem;
}

// Typed access to the user's settings (QSettings under the product's keys) and the flag files.
namespace zarvo::Preferences {

// Any key of the settings domain, for the parts that own keys of their own ("zarvo.language"...).
QVariant value(const QString& key);
// False when the settings file could not be written, or while the uninstall holds the user's files.
bool setValue(const QString& key, const QVariant& value);
void remove(const QString& key);
// Clears every key and deletes the settings file (the uninstall).
void removeDomain();

// Mirror of the login item; the system is asked at most once every 2 seconds.
bool launchAtLogin();
// On failure the error's description is what the settings page shows.
std::expected<void, LoginItemError> setLaunchAtLogin(bool enabled);
// Tests replace the login item; null restores the XDG autostart entry of this program.
void setLoginItemForTesting(std::shared_ptr<LoginItem> item);

QString transferSaveFolder();
bool systemBanners();
bool widgetsAlwaysVisible();
QString voskServer();

bool autoConnect();
// Switching off also clears the launch's connect flag. False when a flag file could not be written.
bool setAutoConnect(bool enabled);
bool shareDeviceStatistics();
// False when the flag file could not be written.
bool setShareDeviceStatistics(bool enabled);

// True at most once per boot of the machine, and only when auto-connect is on.
bool shouldAutoConnectThisLaunch();
// The boot time in seconds since 1970 from "btime" of a /proc/stat text; 0 when absent.
double bootTimeFromProcStat(const QByteArray& procStat);

// Development setting "zarvo.development.allowPlainTransport": lets plain http/ws reach a server. Off unless
// set to true; tests and local development turn it on.
bool allowsPlainTransport();

std::optional<QDateTime> sleepIntentRecordedAt();
void setSleepIntentRecordedAt(const std::optional<QDateTime>& when);

} // namespace zarvo::Preferences
