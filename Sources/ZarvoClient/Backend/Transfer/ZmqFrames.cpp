/*
 * Turns JSON objects into ZeroMQ frames and back. Sending functions pass their results through
 * check, so a full queue becomes an exception like other socket errors; on the receiving side a
 * time-out is an ordinary empty result.
 */
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <QJsonDocument>

#include <cerrno>

namespace zarvo::ZmqFrames {

namespace {

void check(const zmq::send_result_t& sent)
{
    if (!sent)
        throw zmq::error_t(); // EAGAIN: the queue stayed full for the whole send time-out
}

} // namespace

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(json(object));
}

std::optional<QJsonObject> object(QByteArrayView frame)
{
    // Parsed in place without copying the frame, which only has to live until this call returns.
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromRawData(frame.data(), frame.size()));
    if (!parsed.isObject())
        return std::nullopt;
    return parsed.object();
}

std::optional<QJsonObject> object(const zmq::message_t& frame)
{
    return object(view(frame));
}

void send(zmq::socket_t& socket, const QJsonObject& object, zmq::message_t* data)
{
    const QByteArray text = json(object);
    // The sndmore flag joins the control frame and the data into one message, so the peer cannot
    // get the first without the second.
    check(socket.send(
        zmq::buffer(text.constData(), size_t(text.size())), data ? zmq::send_flags::sndmore : zmq::send_flags::none));
    if (data)
        check(socket.send(*data, zmq::send_flags::none));
}

void reply(zmq::socket_t& socket, const QByteArray& identity, const QJsonObject& object)
{
    const QByteArray text = json(object);
    // A ROUTER socket uses the first frame to choose the connection and does not transmit it.
    check(socket.send(zmq::buffer(identity.constData(), size_t(identity.size())), zmq::send_flags::sndmore));
    check(socket.send(zmq::buffer(text.constData(), size_t(text.size())), zmq::send_flags::none));
}

std::vector<zmq::message_t> receive(zmq::socket_t& socket)
{
    std::vector<zmq::message_t> frames;
    receive(socket, frames);
    return frames;
}

// Clearing keeps the vector's capacity, so a loop reusing one vector avoids allocating it again.
void receive(zmq::socket_t& socket, std::vector<zmq::message_t>& frames)
{
    frames.clear();
    for (;;) {
        zmq::message_t& frame = frames.emplace_back();
        if (!socket.recv(frame, zmq::recv_flags::none)) {
            // Removes the unfilled slot, so that a time-out leaves the vector empty.
            frames.pop_back();
            return; // the receive time-out; a message's frames arrive together or not at all
        }
        if (!frame.more())
            return;
    }
}

std::optional<QJsonObject> drain(zmq::socket_t& socket, int waitMs)
{
    socket.set(zmq::sockopt::rcvtimeo, waitMs);
    std::vector<zmq::message_t> frames;
    try {
        frames = receive(socket);
    } catch (...) {
        // The time-out is put back on the error path too; otherwise later receives would keep
        // waiting waitMs.
        socket.set(zmq::sockopt::rcvtimeo, receiveTimeoutMs);
        throw;
    }
    socket.set(zmq::sockopt::rcvtimeo, receiveTimeoutMs);
    if (frames.empty())
        return std::nullopt;
    return object(frames.front());
}

// Copies the data, so the result may outlive the frame, unlike view.
QByteArray bytes(const zmq::message_t& frame)
{
    return QByteArray(frame.data<char>(), qsizetype(frame.size()));
}

bool comesFrom(const zmq::message_t& frame, QByteArrayView address)
{
    const char* peer = zmq_msg_gets(frame.handle(), "Peer-Address");
    // The texts must match exactly; a message without this property counts as not matching.
    return peer && QByteArrayView(peer) == address;
}

} // namespace zarvo::ZmqFrames
