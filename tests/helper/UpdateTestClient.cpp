// The client side of an update for tests with the real helper, in a separate signed process:
//   update_test_client <helper socket> <data root> <manifest JSON> [<package database> <installed program>]
// Installs the manifest's package through the updater and prints one JSON line: the final status, its message
// and the paths the updater asked to reveal. Given the installation, it waits for the new version to be
// installed and starts the installed program as the client does.

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Core/NotificationStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace zarvo;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6)
        return 2;
    // Before anything asks for the data root.
    qputenv("ZARVO_VPN_DATA", argv[2]);
    QCoreApplication application(argc, argv);
    const auto manifest = UpdateManifest::fromJson(QByteArray(argv[3]));
    if (!manifest)
        return 2;

    HelperClient::Settings settings;
    settings.socketPath = QString::fromLocal8Bit(argv[1]);
    HelperClient helper(settings);
    QJsonArray revealed;
    const bool relaunches = argc == 6;
    Installation installation = Installation::current();
    if (relaunches) {
        installation.packageDatabase = QString::fromLocal8Bit(argv[4]);
        installation.program = QString::fromLocal8Bit(argv[5]);
    }
    UpdateController controller(UpdateController::Services {
                                    [] { return QString(); },
                                    [] { return false; },
                                    [&helper](const QString& path) { return helper.installPackage(path); },
                                    [&revealed](const QString& path) { revealed.append(path); },
                                    NotificationStore::shared(),
                                },
        installation);
    bool started = false;
    QObject::connect(&controller, &UpdateController::installFinished, &application, [&] {
        if (!relaunches || controller.status().kind != UpdateStatus::Kind::installing)
            application.quit();
    });
    QObject::connect(&controller, &UpdateController::relaunchRequested, &application, [&](const QString& program) {
        started = UpdateController::startInstalledProgram(program);
        application.quit();
    });
    controller.install(*manifest);
    application.exec();

    const UpdateStatus status = controller.status();
    const QJsonObject result {
        { "installing", status.kind == UpdateStatus::Kind::installing },
        { "relaunched", started },
        { "installedVersion", status.kind == UpdateStatus::Kind::readyToRelaunch ? status.version : QString() },
        { "message", status.message },
        { "revealed", revealed },
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
