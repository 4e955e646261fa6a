#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <zmq.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::test {

// Peers that speak the data path's frames by hand, to play senders and receivers that misbehave.
class RawPeer
{
public:
    explicit RawPeer(zmq::socket_type type)
        : m_socket(m_context, type)
    {
        m_socket.set(zmq::sockopt::linger, 0);
    }

    zmq::socket_t& socket() { return m_socket; }

    // The message's frames, or none within the wait.
    std::optional<std::vector<QByteArray>> receive(int waitMs = test::waitCeilingMs)
    {
        m_socket.set(zmq::sockopt::rcvtimeo, waitMs);
        std::vector<QByteArray> frames;
        for (;;) {
            zmq::message_t frame;
            if (!m_socket.recv(frame))
                return std::nullopt;
            frames.emplace_back(frame.data<char>(), qsizetype(frame.size()));
            if (!frame.more())
                return frames;
        }
    }

    void sendFrames(const std::vector<QByteArray>& frames)
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto flags = i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
            m_socket.send(zmq::buffer(frames[i].constData(), size_t(frames[i].size())), flags);
        }
    }

    // Reports the socket's connection events (ZMQ_EVENT_*) from now on; call before connecting.
    void watch(int events)
    {
        const std::string address = "inproc://events-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        if (zmq_socket_monitor(m_socket.handle(), address.c_str(), events) != 0)
            throw zmq::error_t();
        m_events.emplace(m_context, zmq::socket_type::pair);
        m_events->set(zmq::sockopt::linger, 0);
        m_events->connect(address);
    }

    // The next watched event, or none within the wait.
    std::optional<int> nextEvent(int waitMs = test::waitCeilingMs)
    {
        m_events->set(zmq::sockopt::rcvtimeo, waitMs);
        zmq::message_t header;
        zmq::message_t address;
        if (!m_events->recv(header) || !m_events->recv(address) || header.size() < 2)
            return std::nullopt;
        std::uint16_t event = 0;
        std::memcpy(&event, header.data(), sizeof event);
        return int(event);
    }

    // Waits through other events for this one; false when the wait for any event ran out first.
    bool awaitEvent(int event)
    {
        for (;;) {
            const auto next = nextEvent();
            if (!next)
                return false;
            if (*next == event)
                return true;
        }
    }

    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
    static QJsonObject object(const QByteArray& frame) { return QJsonDocument::fromJson(frame).object(); }

private:
    zmq::context_t m_context;
    zmq::socket_t m_socket;
    std::optional<zmq::socket_t> m_events;
};

// A DEALER, optionally connecting from a given local address.
class RawSender final : public RawPeer
{
public:
    RawSender(const QString& endpoint, const QString& sourceAddress = {}, int watchedEvents = 0)
        : RawPeer(zmq::socket_type::dealer)
    {
        if (watchedEvents != 0)
            watch(watchedEvents);
        const QString target = sourceAddress.isEmpty() ? endpoint : sourceAddress + QStringLiteral(":0;") + endpoint;
        socket().connect(("tcp://" + target).toStdString());
    }

    void send(const QJsonObject& object) { sendFrames({ json(object) }); }
    void sendChunk(qint64 offset, const QByteArray& bytes)
    {
        sendFrames({ json({ { "command", "file_chunk" }, { "offset", offset } }), bytes });
    }
    std::optional<QJsonObject> answer(int waitMs = test::waitCeilingMs)
    {
        const auto frames = receive(waitMs);
        if (!frames)
            return std::nullopt;
        return object(frames->front());
    }
    // The next answer that is not a progress acknowledgement.
    std::optional<QJsonObject> finalAnswer(int waitMs = test::waitCeilingMs)
    {
        for (;;) {
            auto next = answer(waitMs);
            if (!next || next->value("command") != "progress_ack")
                return next;
        }
    }
};

// A ROUTER bound where a receiver would be.
class RawReceiver final : public RawPeer
{
public:
    explicit RawReceiver(const QString& endpoint)
        : RawPeer(zmq::socket_type::router)
    {
        socket().bind(("tcp://" + endpoint).toStdString());
    }

    void reply(const QByteArray& identity, const QJsonObject& object) { sendFrames({ identity, json(object) }); }
};

} // namespace zarvo::test
