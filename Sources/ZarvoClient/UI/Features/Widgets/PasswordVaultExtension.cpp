#include "ZarvoClient/UI/Features/Widgets/PasswordVaultExtension.h"

#include "ZarvoFoundation/OffMain.h"
#include "ZarvoFoundation/Shell.h"
#include "ZarvoVaultFormat/NativeHostManifest.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace zarvo::PasswordVaultExtension {

QUrl storeUrl()
{
    static const QUrl url(QStringLiteral("https://chromewebstore.google.com/detail/%1")
                              .arg(QLatin1String(NativeHostManifest::extensionIds[0])));
    return url;
}

QStringList browserPrograms()
{
    return { QStringLiteral("google-chrome"), QStringLiteral("chromium") };
}

void open(QObject* context, SerialQueue& queue)
{
    offMain(
        context, queue,
        [] {
            for (const QString& program : browserPrograms()) {
                const QString path = QStandardPaths::findExecutable(program);
                if (!path.isEmpty() && Shell::launch(path, { storeUrl().toString() }))
                    return true;
            }
            return false;
        },
        [](bool launched) {
            if (!launched)
                QDesktopServices::openUrl(storeUrl());
        });
}

} // namespace zarvo::PasswordVaultExtension
