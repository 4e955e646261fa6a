#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace zarvo::ChromeNativeHostRegistration {

namespace {

constexpr QFileDevice::Permissions manifestMode
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Every missing folder of the path is made with mode 0755, which the browsers need to read it.
bool makeFolder(const QString& path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QFileInfo info(current);
        if (info.isDir())
            continue;
        if (info.exists() || ::mkdir(QFile::encodeName(current).constData(), 0755) != 0)
            return false;
        ::chmod(QFile::encodeName(current).constData(), 0755);
    }
    return true;
}

} // namespace

QJsonObject manifest(const QString& executablePath, const QStringList& extraOrigins)
{
    QJsonArray origins;
    for (const char* id : extensionIds)
        origins.append(QStringLiteral("chrome-extension://%1/").arg(QLatin1String(id)));
    for (const QString& origin : extraOrigins)
        origins.append(origin);
    return QJsonObject {
        { QStringLiteral("name"), QStringLiteral("com.zarvo.password_vault") },
        { QStringLiteral("description"), QStringLiteral("Zarvo Password Vault Native Host") },
        { QStringLiteral("path"), executablePath },
        { QStringLiteral("type"), QStringLiteral("stdio") },
        { QStringLiteral("allowed_origins"), origins },
    };
}

QStringList targetFolders(const QString& configHome)
{
    QStringList folders;
    for (const char* browser : { "google-chrome", "google-chrome-for-testing", "chromium", "microsoft-edge" })
        folders << configHome + QLatin1Char('/') + QLatin1String(browser) + QStringLiteral("/NativeMessagingHosts");
    return folders;
}

void install(const QString& binDirectory, const QString& configHome, const QStringList& extraOrigins)
{
    const QString hostPath = QDir::cleanPath(binDirectory + QStringLiteral("/ZarvoVaultHost"));
    const QFileInfo host(hostPath);
    if (!host.isFile() || !host.isExecutable()) {
        Log::client(QStringLiteral("Chrome vault host is not bundled; native messaging registration skipped"));
        return;
    }
    // QJsonDocument writes the keys sorted, as the browsers' own tools do.
    const QByteArray bytes = QJsonDocument(manifest(hostPath, extraOrigins)).toJson(QJsonDocument::Indented);
    for (const QString& folder : targetFolders(configHome)) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(manifestFileName);
        if (!makeFolder(folder)) {
            Log::error(QStringLiteral("Chrome password-vault native host registration failed: the folder %1 "
                                      "cannot be created.")
                           .arg(folder));
            return;
        }
        if (!Files::writeBytes(bytes, file, manifestMode) || !QFile::setPermissions(file, manifestMode)) {
            Log::error(
                QStringLiteral("Chrome password-vault native host registration failed: the file %1 cannot be written.")
                    .arg(file));
            return;
        }
    }
    Log::client(QStringLiteral("Chrome password-vault native host registered at ") + hostPath);
}

QString configHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : fromEnvironment;
}

} // namespace zarvo::ChromeNativeHostRegistration
