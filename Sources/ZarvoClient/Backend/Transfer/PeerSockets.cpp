#include "ZarvoClient/Backend/Transfer/PeerSockets.h"

#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

namespace zarvo::DirectTransfer {

void ZmqReceiverSocket::receive(std::vector<zmq::message_t>& frames)
{
    ZmqFrames::receive(m_socket, frames);
}

bool ZmqReceiverSocket::comesFrom(const zmq::message_t& identity, QByteArrayView address) const
{
    return ZmqFrames::comesFrom(identity, address);
}

void ZmqReceiverSocket::reply(const QByteArray& identity, const QJsonObject& answer)
{
    ZmqFrames::reply(m_socket, identity, answer);
}

void ZmqSenderSocket::connect(const std::string& endpoint)
{
    m_socket.connect(endpoint);
}

void ZmqSenderSocket::send(const QJsonObject& control, zmq::message_t* data)
{
    ZmqFrames::send(m_socket, control, data);
}

std::optional<QJsonObject> ZmqSenderSocket::drain(int waitMs)
{
    return ZmqFrames::drain(m_socket, waitMs);
}

} // namespace zarvo::DirectTransfer
