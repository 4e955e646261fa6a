#pragma once

#include "ZarvoClient/Core/RDPPeer.h"
#include "ZarvoClient/Core/SessionMode.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zarvo {

// What the remote-desktop widget shows and asks of the session: the broker's devices, the running session and
// its screen, the company policy's blocks and this computer's setting. The composition root binds it to the
// session. GUI thread.
class RemoteDesktopSessionModel : public QObject
{
    Q_OBJECT

public:
    struct Session
    {
        // The other computer's screen shows.
        bool live = false;
        // The other person is choosing what to share.
        bool awaitingShare = false;
        // The other computer takes the pointer and keys.
        bool takesInput = false;
        QString peerName;
    };

    using QObject::QObject;

    virtual QList<RDPPeer> peers() = 0;
    virtual Session session() = 0;
    // The latest picture of the other screen, encoded.
    virtual std::optional<QByteArray> latestFrame() = 0;
    virtual void connectTo(const RDPPeer& peer, SessionMode mode) = 0;
    virtual void endSession() = 0;
    // One input line for the other computer; dropped where the session takes none.
    virtual void sendInput(const QByteArray& line) = 0;

    virtual bool blocksRemoteDesktop() = 0;
    virtual bool blocksRemoteTerminal() = 0;
    // This computer's setting, whether colleagues may ask for its screen, read off the GUI thread; `answer` runs
    // on the GUI thread while `context` lives.
    virtual void checkAllowsIncoming(QObject* context, std::function<void(bool allowed)> answer) = 0;
    // Why the peer's screen cannot be shown here, none when a viewer is there, looked for off the GUI thread;
    // `answer` runs on the GUI thread while `context` lives.
    virtual void checkViewer(
        const RDPPeer& peer, QObject* context, std::function<void(std::optional<QString> missing)> answer)
        = 0;
    // Whether this screen may be captured; `answer` runs on the GUI thread while `context` lives.
    virtual void checkScreenPermission(QObject* context, std::function<void(bool granted)> answer) = 0;
    // Shows the desktop's setting that grants it.
    virtual void openScreenPermissionSettings() = 0;

signals:
    // latestFrame() holds a new picture.
    void frameReceived();
    void peersChanged();
    void sessionChanged();
};

} // namespace zarvo
