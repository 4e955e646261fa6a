#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// One line that openvpn's management interface sends, and the quoting of command arguments.
namespace zarvo::OpenVPNManagement {

// ">STATE:time,name,description,local IPv4,remote,remote port,..."
struct StateMessage
{
    QString name;
    QString description;
    QString localAddress;
    QString remoteAddress;
    QString remotePort;
};
// ">BYTECOUNT:in,out": bytes on the transport since the tunnel started.
struct ByteCountMessage
{
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
};
// ">LOG:time,flags,text"
struct LogMessage
{
    QString text;
};
// ">PASSWORD:Need 'Auth' username/password" or ">PASSWORD:Verification Failed: 'Auth'".
struct PasswordMessage
{
    QString type;
    bool verificationFailed = false;
};
struct HoldMessage
{
};
struct FatalMessage
{
    QString text;
};
// "SUCCESS: ..." or "ERROR: ..." after a command; other notifications (>INFO:, >ECHO: ...) as well.
struct OtherMessage
{
    QString text;
};

using Message = std::variant<StateMessage, ByteCountMessage, LogMessage, PasswordMessage, HoldMessage, FatalMessage,
    OtherMessage>;

// One line without its line end.
Message parse(const QByteArray& line);

// A command argument in double quotes with backslash and quote escaped; nothing when the text holds a
// line break or NUL, which would end or split the command.
std::optional<QByteArray> quoted(const QString& argument);

// Longest line read from the management socket.
inline constexpr qsizetype maxLineBytes = 64 * 1024;

} // namespace zarvo::OpenVPNManagement
