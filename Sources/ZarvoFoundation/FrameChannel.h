#pragma once

#include "ZarvoFoundation/ChannelError.h"
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoFoundation/StampedFrameReader.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// One connection of the local root services, in their frames (FrameCodec), for both ends: the clients
// of zarvo-helper and ZarvoTunnel and the two services themselves.
namespace zarvo {

class FrameChannelCore;
class FrameReadTurns;
class FrameChannelLink;
class SharedBacklog;

// Sends on a channel from any thread, also after the channel is gone (then it sends nothing): for
// replies that are computed on other threads.
class FrameWriter final
{
public:
    FrameWriter() = default;

    std::expected<void, ChannelError> send(const QJsonObject& frame) const;
    // Sends a frame already encoded (encodeFrame, FrameBuilder), shared rather than copied on its way out.
    std::expected<void, ChannelError> sendFrame(QByteArray frame) const;
    void close(const ChannelError& reason) const;

private:
    friend class FrameChannel;
    explicit FrameWriter(std::weak_ptr<FrameChannelCore> core);

    std::weak_ptr<FrameChannelCore> m_core;
};

// One framed connection over a QLocalSocket.
//
// Threads. The channel object belongs to the thread that made it (its owner's thread); the socket is
// read on the channel's I/O thread:
// - a client channel (made with a thread name) reads on the I/O thread of that name, which the client
//   channels of the name share: it starts with the first and is quit and waited for when the last is
//   destroyed; that thread runs a Qt event loop, so the process needs its QCoreApplication (without one the
//   channel is closed from the start);
// - a server channel (made around an accepted socket's descriptor) reads on its owner's thread, with
//   recvmsg, so that each frame comes with the kernel's word on who wrote it (the socket needs SO_PASSCRED
//   from before the peer writes).
// send(), close() and call() may be used from any thread; request() from the owner's thread. Never
// destroy a client channel on its I/O thread, nor any channel inside a handler of its own signals: a
// server channel is deleted later (deleteLater on `closed`).
//
// Frames. Requests are numbered by the channel: it sets their "id" (1, 2, ...). An incoming frame whose
// whole-number "id" is that of a request in flight is its reply; one whose request was already given up
// is dropped; every other frame is emitted: an event pushed to a client as frameReceived, a request to a
// server as requestReceived with its sender.
//
// Admission. A client channel counts as connected, and writes what was sent, only once the service's
// first frame, {"admitted": true}, came; any other frame before it closes the channel. A refusal frame, a frame over
// the limit or a frame that is not one JSON object closes the connection; so does the other end closing it. Either way
// every request in flight fails with the reason.
class FrameChannel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameChannel)

public:
    using Reply = std::expected<QJsonObject, ChannelError>;
    // What a server channel keeps for a peer that does not read, at most, counting each frame from its send (on
    // whichever thread) until it has left for the socket: a send past it closes the channel
    // (ChannelError::Code::backlog), which drops what it kept at once.
    static constexpr qsizetype maxUnsentBytes = 4 * maxFrameSize;
    // A server channel that shares its thread's reading (shareReadTurns) handles at most so many frames a turn.
    static constexpr int framesPerTurn = 4;
    // A server channel closes when a frame its peer began is not complete within this time of the last one that
    // was (ChannelError::Code::timedOut): a half-sent frame holds its bytes in the service.
    static constexpr std::chrono::milliseconds defaultFrameTimeLimit = std::chrono::seconds(10);

    // A client channel, not yet connected; its I/O thread is named `threadName`.
    explicit FrameChannel(const QString& threadName, qsizetype frameLimit = maxFrameSize, QObject* parent = nullptr);
    // A server channel around the descriptor of an accepted socket, which it takes over.
    explicit FrameChannel(qintptr descriptor, qsizetype frameLimit = maxFrameSize, QObject* parent = nullptr);
    ~FrameChannel() override;

    // Starts connecting a client channel; a failure closes the channel with its reason. Requests may be
    // made at once: their frames leave as soon as the connection is up.
    void connectToServer(const QString& socketPath);
    // Blocks until connected and admitted, closed, or the time limit (which closes the channel). Not on the I/O thread.
    std::expected<void, ChannelError> waitForConnected(std::chrono::milliseconds timeLimit);

    // Sends a request and blocks until its reply, the channel's close or the time limit, after which the
    // request is forgotten at once. Not on the I/O thread.
    Reply call(QJsonObject request, std::chrono::milliseconds timeLimit);
    // Sends a request; `onReply` runs once, later, on the owner's thread (which needs an event loop): with
    // the reply, or with why there is none, at the latest at the time limit. Call it on the owner's thread.
    void request(QJsonObject request, std::chrono::milliseconds timeLimit, std::function<void(const Reply&)> onReply);

    // A server channel's unsent bytes (as maxUnsentBytes counts them), and the bytes it received and did not yet hand
    // out (a frame begun), count also against `backlog`, which other channels of this thread share: the channel whose
    // send or read takes it past its limit closes (ChannelError::Code::backlog), as one past maxUnsentBytes does. Set
    // before anything is sent or read.
    void shareBacklog(std::shared_ptr<SharedBacklog> backlog);
    // A server channel's frames are read in the turns `turns` gives `group`, never more than framesPerTurn at once;
    // `turns` must outlive the channel or never be used after it goes. Set before the owner's thread reads.
    void shareReadTurns(FrameReadTurns& turns, quint64 group);
    // A server channel's time limit for each frame (defaultFrameTimeLimit).
    void setFrameTimeLimit(std::chrono::milliseconds limit);

    // Sends one frame as it is (a reply, a pushed event).
    std::expected<void, ChannelError> send(const QJsonObject& frame);
    FrameWriter writer() const;
    // Fails every request in flight with the reason, writes out what was sent and closes the connection.
    void close(const ChannelError& reason);

    bool isOpen() const;
    // Requests waiting for their reply.
    std::size_t pendingRequests() const;

signals:
    // Emitted on the I/O thread (connect with a context object to receive it on another thread).
    void frameReceived(const QJsonObject& frame);
    // A server channel's frames, on its owner's thread: the sender is empty when the frame's bytes came
    // from more than one process.
    void requestReceived(const QJsonObject& request, const std::optional<zarvo::FrameSender>& sender);
    // Once, when the connection has ended (or could not be made), with the reason it closed; not when the
    // channel object is destroyed first.
    void closed(const zarvo::ChannelError& reason);

private:
    std::shared_ptr<FrameChannelCore> m_core;
    FrameChannelLink* m_link = nullptr;
    std::shared_ptr<QThread> m_thread; // a client channel's, shared with the other client channels of its name
};

} // namespace zarvo
