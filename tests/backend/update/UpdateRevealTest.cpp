// Runs on a private session bus (with-private-bus.sh): python3-dbusmock stands for the desktop's file manager.
// The back end's updater with its real services: no helper answers here, so a verified package is kept.

#include "BusService.h"
#include "TestSupport.h"
#include "UpdateFeedServer.h"
#include "UpdateTestPackage.h"
#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

TEST(UpdateReveal, aPackageTheHelperCannotTakeIsKeptAndShownInTheFileManager)
{
    UpdateFeedServer server;
    ASSERT_TRUE(server.startError().isEmpty()) << qPrintable(server.startError());
    const QByteArray package = updateTestPackage("3.1.0", 64 * 1024);
    server.setReply("/pkg.deb", { 200, package });
    server.setReply("/pkg.deb.sig", { 200, "signature" });
    QCoreApplication::setApplicationVersion("3.0.0");
    Preferences::setValue("zarvo.development.trustedCAFile", server.caCertificatePath());
    qputenv("ZARVO_UPDATE_FEED", server.url("/feed").toUtf8());

    QTemporaryDir files;
    const QString asked = files.filePath("asked");
    BusService fileManager("org.freedesktop.FileManager1",
        { "-m", "dbusmock", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1" });
    ASSERT_TRUE(fileManager.started());
    QDBusInterface mock("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.DBus.Mock",
        QDBusConnection::sessionBus());
    const QDBusReply<void> added = mock.call("AddMethod", "org.freedesktop.FileManager1", "ShowItems", "ass", "",
        QStringLiteral("open('%1', 'w').write(' '.join(args[0]))").arg(asked));
    ASSERT_TRUE(added.isValid()) << added.error().message().toStdString();

    AppPaths::bootstrap();
    Backend backend;
    backend.start();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    const auto manifest = UpdateManifest::fromJson("{\"version\":\"3.1.0\",\"download_url\":\""
        + server.url("/pkg.deb").toUtf8() + "\",\"mandatory\":false,\"checksum\":\"" + digest.toUtf8() + "\"}");
    ASSERT_TRUE(manifest);
    QSignalSpy finished(&backend.updates(), &UpdateController::installFinished);
    backend.updates().install(*manifest);
    ASSERT_TRUE(waitForSignals(finished, 1));

    const QString kept = QDir(AppPaths::run()).filePath("ZarvoClient-3.1.0.deb");
    EXPECT_TRUE(QFile::exists(kept));
    ASSERT_TRUE(waitUntil([&] { return !Files::readBytes(asked, 1 << 16).value_or(QByteArray()).isEmpty(); }));
    EXPECT_EQ(QString::fromUtf8(*Files::readBytes(asked, 1 << 16)), QUrl::fromLocalFile(kept).toString());
    backend.stop();
    qunsetenv("ZARVO_UPDATE_FEED");
}

} // namespace
} // namespace zarvo::test
