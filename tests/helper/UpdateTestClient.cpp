// The client side of an update for tests with the real helper, in a separate signed process:
//   update_test_client <helper socket> <data root> <manifest JSON>
// Installs the manifest's package through the updater and prints one JSON line: the final status, its message
// and the paths the updater asked to reveal.

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace zarvo;

int main(int argc, char** argv)
{
    if (argc != 4)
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
    UpdateController controller(UpdateController::Services {
        [] { return QString(); },
        [] { return false; },
        [&helper](const QString& path) { return helper.installPackage(path); },
        [&revealed](const QString& path) { revealed.append(path); },
    });
    QObject::connect(&controller, &UpdateController::installFinished, &application, &QCoreApplication::quit);
    controller.install(*manifest);
    application.exec();

    const UpdateStatus status = controller.status();
    const QJsonObject result {
        { "installing", status.kind == UpdateStatus::Kind::installing },
        { "message", status.message },
        { "revealed", revealed },
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
