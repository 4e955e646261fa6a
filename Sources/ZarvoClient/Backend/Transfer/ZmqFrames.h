#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <zmq.hpp>

#include <optional>
#include <vector>

// The framing of the peer data path: one JSON control frame, for file data followed by the raw bytes.
// ZeroMQ failures are thrown as zmq::error_t; the transfer turns them into its socket error.
namespace zarvo::ZmqFrames {

inline constexpr int receiveTimeoutMs = 500;

QByteArray json(const QJsonObject& object);
QString jsonText(const QJsonObject& object);
// The frame as a JSON object; none when it is not one.
std::optional<QJsonObject> object(QByteArrayView frame);
std::optional<QJsonObject> object(const zmq::message_t& frame);

// Sends the object, then the data as a second frame when given. A send that cannot be queued within the
// socket's send time-out fails as EAGAIN.
void send(zmq::socket_t& socket, const QJsonObject& object, zmq::message_t* data = nullptr);
// Sends to one peer of a ROUTER socket: its identity, then the object.
void reply(zmq::socket_t& socket, const QByteArray& identity, const QJsonObject& object);
// The frames of one message; empty when none arrived within the socket's receive time-out.
std::vector<zmq::message_t> receive(zmq::socket_t& socket);
// The same into frames, whose storage is kept from message to message.
void receive(zmq::socket_t& socket, std::vector<zmq::message_t>& frames);
// The first frame of one message waiting up to waitMs, as a JSON object; the receive time-out is set back
// to 500 ms afterwards.
std::optional<QJsonObject> drain(zmq::socket_t& socket, int waitMs);

QByteArray bytes(const zmq::message_t& frame);
// Whether the message's connection comes from this address.
bool comesFrom(const zmq::message_t& frame, QByteArrayView address);
inline QByteArrayView view(const zmq::message_t& frame)
{
    return { frame.data<char>(), qsizetype(frame.size()) };
}

} // namespace zarvo::ZmqFrames
