#include "ZarvoVaultFormat/NativeHostManifest.h"

#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo::NativeHostManifest {

QStringList shippedOrigins()
{
    QStringList origins;
    for (const char* id : extensionIds)
        origins << QStringLiteral("chrome-extension://%1/").arg(QLatin1String(id));
    return origins;
}

QStringList folders(const QString& configHome)
{
    QStringList found;
    for (const char* browser : { "google-chrome", "google-chrome-for-testing", "chromium", "microsoft-edge" })
        found << configHome + QLatin1Char('/') + QLatin1String(browser) + QStringLiteral("/NativeMessagingHosts");
    return found;
}

QString configHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : fromEnvironment;
}

QStringList allowedOrigins(const QString& configHome, const QString& program)
{
    QStringList origins = shippedOrigins();
    const QString self = QFileInfo(program).canonicalFilePath();
    for (const QString& folder : folders(configHome)) {
        const auto bytes = Files::readBytes(folder + QLatin1Char('/') + QLatin1String(fileName), 64 * 1024);
        if (!bytes)
            continue;
        const QJsonObject manifest = QJsonDocument::fromJson(*bytes).object();
        const QString path = manifest.value(QStringLiteral("path")).toString();
        if (self.isEmpty() || path.isEmpty() || QFileInfo(path).canonicalFilePath() != self)
            continue;
        for (const QJsonValue& origin : manifest.value(QStringLiteral("allowed_origins")).toArray()) {
            if (origin.isString() && !origins.contains(origin.toString()))
                origins << origin.toString();
        }
    }
    return origins;
}

} // namespace zarvo::NativeHostManifest
