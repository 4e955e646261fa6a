#pragma once

#include "ZarvoClient/RemoteDesktop/PortalInput.h"
#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace zarvo {

// Gives up, from any thread, on the portal's questions an open() waits on: the waiting request is closed, so the
// desktop takes its picker away, and open() ends as declined.
class PortalCancel final : public QObject
{
    Q_OBJECT

public:
    void cancel()
    {
        m_cancelled = true;
        emit cancelled();
    }
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    std::atomic<bool> m_cancelled = false;
};

class PortalOpening;

// One session of the desktop portal that shares a monitor: the user picks it in the portal's own dialog (or a
// restore token kept in the settings picks it again), and the stream is read from the PipeWire remote the portal
// opens. Where the portal offers it, the session is a remote-desktop one that also takes pointer and keyboard
// input into that monitor. Runs on a bus connection of its own, so the portal also ends the session when this
// process goes.
class PortalScreenCast final
{
public:
    // Whether this is a Wayland session whose portal offers whole monitors; asks the session bus, waiting at most
    // a few seconds.
    static bool available();
    using Opened = std::function<void(std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError>)>;
    // Asks the portal without blocking; call it on `context`'s thread, whose event loop carries the conversation.
    // `opened` runs there once: when the portal started the stream, the user declined, `limit` passed (the dialog
    // waits for them) or `cancel` gave up. Once `context` is gone nothing runs and the question is given up.
    static void open(
        QObject* context, std::chrono::milliseconds limit, std::shared_ptr<const PortalCancel> cancel, Opened opened);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // The PipeWire remote's descriptor, handed over once; -1 afterwards.
    int takePipeWireRemote();
    quint32 node() const { return m_node; }
    // Whether the viewing side's pointer and keys reach this desktop.
    bool takesInput() const { return m_takesInput; }

    // Passes one event to the shared monitor; ignored without input or once closed.
    void apply(const PortalInput& input);

    // Ends the portal session; later calls do nothing.
    void close();

private:
    friend class PortalOpening;
    PortalScreenCast(QDBusConnection connection, QString session, quint32 node, int remote, bool takesInput);
    void notify(const char* method, const QVariantList& arguments);

    const QString m_connectionName;
    const QString m_session;
    const quint32 m_node;
    const bool m_takesInput;
    std::mutex m_lock;
    bool m_closed = false;
    int m_remote = -1;
};

} // namespace zarvo
