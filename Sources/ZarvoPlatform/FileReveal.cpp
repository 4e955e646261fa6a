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

RevealOutcome openFolder(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) ? RevealOutcome::openedFolder : RevealOutcome::failed;
}

// Asks the file manager to show the item; `fallback` opens a folder when it does not answer.
void askFileManager(
    const QString& method, const QString& item, const QString& fallback, std::function<void(RevealOutcome)> done)
{
    const auto finish = [fallback, done = std::move(done)](bool shown) {
        const RevealOutcome outcome = shown ? RevealOutcome::selectedInFileManager : openFolder(fallback);
        if (done)
            done(outcome);
    };

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList { QUrl::fromLocalFile(item).toString() } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [finish](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        finish(!finished->isError());
    });
}

} // namespace

void reveal(const QString& path, std::function<void(RevealOutcome)> done)
{
    const QFileInfo file(path);
    askFileManager(QStringLiteral("ShowItems"), file.absoluteFilePath(), file.absolutePath(), std::move(done));
}

void showFolder(const QString& path, std::function<void(RevealOutcome)> done)
{
    const QString folder = QFileInfo(path).absoluteFilePath();
    askFileManager(QStringLiteral("ShowFolders"), folder, folder, std::move(done));
}

} // namespace zarvo::FileReveal
