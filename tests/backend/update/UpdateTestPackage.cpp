#include "UpdateTestPackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace zarvo::test {

QByteArray updateTestPackage(const QByteArray& version, qsizetype payloadBytes)
{
    QTemporaryDir folder;
    const QString tree = folder.path() + "/tree";
    if (!QDir().mkpath(tree + "/DEBIAN") || !QDir().mkpath(tree + "/usr/share/zarvo-client"))
        return {};
    QFile control(tree + "/DEBIAN/control");
    QFile payload(tree + "/usr/share/zarvo-client/payload");
    if (!control.open(QIODevice::WriteOnly) || !payload.open(QIODevice::WriteOnly))
        return {};
    control.write("Package: zarvo-client\nVersion: " + version
        + "\nArchitecture: all\nMaintainer: Zarvo <dev@zarvo.test>\nDescription: test\n");
    QByteArray content(payloadBytes, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& byte : content)
        byte = static_cast<char>(generator.bounded(256));
    payload.write(content);
    control.close();
    payload.close();
    QProcess build;
    build.start(
        "/usr/bin/dpkg-deb", { "-Znone", "--root-owner-group", "--build", tree, folder.path() + "/package.deb" });
    if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0)
        return {};
    QFile package(folder.path() + "/package.deb");
    return package.open(QIODevice::ReadOnly) ? package.readAll() : QByteArray();
}

} // namespace zarvo::test
