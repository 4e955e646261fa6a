#include "ZarvoPlatform/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zarvo::FileReveal {

namespace {

constexpr int callTimeoutMs = 5000;

RevealOutcome openFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) ? RevealOutcome::openedFolder : RevealOutcome::failed;
}

} // namespace

void reveal(const QString& path, std::function<void(RevealOutcome)> done)
{
    const auto finish = [path, done = std::move(done)](bool shown) {
        const RevealOutcome outcome = shown ? RevealOutcome::selectedInFileManager : openFolder(path);
        if (done)
            done(outcome);
    };

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString() } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [finish](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        finish(!finished->isError());
    });
}

} // namespace zarvo::FileReveal
