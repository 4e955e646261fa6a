#include "ZarvoClient/Crypto/Vault/ChromeNativeHostRegistration.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>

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

// The programs each browser of NativeHostManifest::folders installs on PATH, in that order; the testing build
// has none there and is known only by its folder.
const QList<QStringList>& browserPrograms()
{
    static const QList<QStringList> programs { { QStringLiteral("google-chrome"),
                                                   QStringLiteral("google-chrome-stable") },
        {}, { QStringLiteral("chromium"), QStringLiteral("chromium-browser") },
        { QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable") } };
    return programs;
}

bool browserIsPresent(const QString& manifestFolder, const QStringList& programs)
{
    if (QFileInfo(manifestFolder).dir().exists())
        return true;
    return std::ranges::any_of(
        programs, [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); });
}

} // namespace

QJsonObject manifest(const QString& executablePath, const QStringList& extraOrigins)
{
    const QJsonArray origins = QJsonArray::fromStringList(NativeHostManifest::shippedOrigins() + extraOrigins);
    return QJsonObject {
        { QStringLiteral("name"), QLatin1String(NativeHostManifest::hostName) },
        { QStringLiteral("description"), QStringLiteral("Zarvo Password Vault Native Host") },
        { QStringLiteral("path"), executablePath },
        { QStringLiteral("type"), QStringLiteral("stdio") },
        { QStringLiteral("allowed_origins"), origins },
    };
}

QStringList targetFolders(const QString& configHome)
{
    const QStringList folders = NativeHostManifest::folders(configHome);
    QStringList present;
    for (qsizetype index = 0; index < folders.size(); ++index) {
        if (browserIsPresent(folders[index], browserPrograms().value(index)))
            present.append(folders[index]);
    }
    return present;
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

void uninstall(const QString& configHome)
{
    for (const QString& folder : NativeHostManifest::folders(configHome)) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(manifestFileName);
        if (QFileInfo(file).isSymLink() || QFileInfo::exists(file)) {
            if (!QFile::remove(file)) {
                Log::error(
                    QStringLiteral("The password-vault native host manifest %1 could not be deleted.").arg(file));
                continue;
            }
        }
        QDir().rmdir(folder); // only when empty: the browser's own hosts stay
    }
}

QString configHome()
{
    return NativeHostManifest::configHome();
}

} // namespace zarvo::ChromeNativeHostRegistration
