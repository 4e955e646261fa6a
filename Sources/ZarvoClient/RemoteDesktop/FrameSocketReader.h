#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"
#include "ZarvoFoundation/PollLoop.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

struct msghdr;

namespace zarvo {

// Listens for the viewer's frame connection in a private folder under the runtime folder, accepts it only from
// a process of this user, keeps the remote screen from its messages (and the memory file of a shared screen
// that comes with one) and publishes it as an image file (a BMP
// that a view paints in place: lossless and made without encoding work) at most 120 times a second. stop() closes
// the sockets and removes the folder.
class FrameSocketReader final
{
public:
    // Called on the reader's thread with each published image.
    using Publish = std::function<void(const QByteArray& image)>;

    static std::expected<std::unique_ptr<FrameSocketReader>, RemoteDesktopError> listen(Publish publish);
    ~FrameSocketReader();
    FrameSocketReader(const FrameSocketReader&) = delete;
    FrameSocketReader& operator=(const FrameSocketReader&) = delete;

    QString folder() const { return m_folder; }
    QString frameSocketPath() const;
    // Where the viewer is asked to listen for input.
    QString inputSocketPath() const;
    bool isRunning() const;
    void stop();

private:
    struct Screen;

    FrameSocketReader(QString folder, int listener, Publish publish);
    bool acceptOwnUser();
    bool read(int connection);
    void keepDescriptors(msghdr& received);
    bool apply(const QJsonObject& header, QByteArrayView payload);
    void publishFinishedScreenWhenDue();
    void publishWhenDue();
    void publish();

    const QString m_folder;
    const Publish m_publish;
    mutable std::mutex m_lock;
    int m_listener = -1;
    int m_connection = -1;
    bool m_running = true;
    std::unique_ptr<Screen> m_screen; // used on the loop only
    PollLoop m_loop;
};

} // namespace zarvo
