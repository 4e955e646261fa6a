#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <zmq.hpp>

#include <optional>
#include <string>
#include <vector>

// The two ends of the peer data path as the transfer loops use them: ZeroMQ's sockets in the product, messages
// of its own in a fuzz target. Failures are thrown as zmq::error_t, as ZeroMQ throws them.
namespace zarvo::DirectTransfer {

// The receiver's ROUTER socket.
class ReceiverSocket
{
public:
    virtual ~ReceiverSocket() = default;
    // The frames of the next message, its connection's identity first, into frames (whose storage is kept from
    // message to message); none when nothing arrived within the receive time-out.
    virtual void receive(std::vector<zmq::message_t>& frames) = 0;
    // Whether the message that identity frame came with arrived over a connection from the address.
    virtual bool comesFrom(const zmq::message_t& identity, QByteArrayView address) const = 0;
    // The answer to the connection with that identity.
    virtual void reply(const QByteArray& identity, const QJsonObject& answer) = 0;
};

// The sender's DEALER socket.
class SenderSocket
{
public:
    virtual ~SenderSocket() = default;
    virtual void connect(const std::string& endpoint) = 0;
    // The control object, then the data as a second frame when given.
    virtual void send(const QJsonObject& control, zmq::message_t* data = nullptr) = 0;
    // The next answer waiting up to waitMs, as a JSON object; none when none came or it is not one.
    virtual std::optional<QJsonObject> drain(int waitMs) = 0;
};

// The product's sockets: the ZeroMQ socket given, which stays the caller's.
class ZmqReceiverSocket final : public ReceiverSocket
{
public:
    explicit ZmqReceiverSocket(zmq::socket_t& socket)
        : m_socket(socket)
    {
    }
    void receive(std::vector<zmq::message_t>& frames) override;
    bool comesFrom(const zmq::message_t& identity, QByteArrayView address) const override;
    void reply(const QByteArray& identity, const QJsonObject& answer) override;

private:
    zmq::socket_t& m_socket;
};

class ZmqSenderSocket final : public SenderSocket
{
public:
    explicit ZmqSenderSocket(zmq::socket_t& socket)
        : m_socket(socket)
    {
    }
    void connect(const std::string& endpoint) override;
    void send(const QJsonObject& control, zmq::message_t* data) override;
    std::optional<QJsonObject> drain(int waitMs) override;

private:
    zmq::socket_t& m_socket;
};

} // namespace zarvo::DirectTransfer
