#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zarvo {

// Why a channel has no reply to give, or why it closed.
struct ChannelError
{
    enum class Code {
        notFound, // no socket at that path
        accessDenied, // the socket may not be opened
        connectionRefused, // nobody listens on the socket
        unreachable, // any other failure to connect
        timedOut, // no connection or no reply within the time limit
        peerClosed, // the other end closed the connection
        refused, // the other end sent a refusal frame; the detail is its reason
        brokenFrame, // a frame over the limit or not one JSON object; the connection is closed
        tooLarge, // the frame to be sent exceeds the limit; nothing was sent
        backlog, // the other end left too much unread; the connection is closed
        closedHere, // this end closed the channel
    };

    Code code = Code::closedHere;
    QString detail; // the socket's text, the refusal's reason, or the frame error's description

    QString description() const;
    bool operator==(const ChannelError&) const = default;
};

// The one refusal frame of the root services, sent instead of any reply to a client they do not admit,
// just before they close the connection: {"refused": reason}. A channel that receives it closes with
// ChannelError::Code::refused and the reason.
QJsonObject encodeRefusalFrame(const QString& reason);
std::optional<QString> decodeRefusalFrame(const QJsonObject& frame);

// The first frame of a connection the service admitted, {"admitted": true}: a client sends nothing
// before it, and a client channel counts as connected only once it came.
QJsonObject encodeAdmittedFrame();
bool isAdmittedFrame(const QJsonObject& frame);

} // namespace zarvo
