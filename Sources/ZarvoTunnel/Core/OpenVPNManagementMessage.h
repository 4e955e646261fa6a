#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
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
// ">BYTECOUNT:in,out": bytes on the transport since the tunnel started, counted as they arrive, before openvpn has
// authenticated them.
struct ByteCountMessage
{
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
};
// "Auth read bytes,n" in the reply to "status": the bytes openvpn decrypted and authenticated since the tunnel
// started, its peer's keep-alives among them.
struct AuthenticatedBytesMessage
{
    quint64 bytes = 0;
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
// ">HOLD:Waiting for hold release:10": openvpn holds before each (re)start until released; the number is the
// restart pause it leaves to us, 0 when it names none.
struct HoldMessage
{
    int waitSeconds = 0;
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

using Message = std::variant<StateMessage, ByteCountMessage, AuthenticatedBytesMessage, LogMessage, PasswordMessage,
    HoldMessage, FatalMessage, OtherMessage>;

// One line without its line end.
Message parse(const QByteArray& line);

// Longest text, in UTF-8 bytes, that goes onto a command line as one argument. openvpn reads management
// input into 1,024 bytes and runs whatever overflows as a new command; the longest command we send,
// `password "Auth" ` and an argument with every byte escaped (twice its length), stays far below that.
inline constexpr qsizetype maxArgumentBytes = 256;

// Why a text cannot be a command argument. The detail names the text ("user name").
struct ArgumentError
{
    enum class Code {
        tooLong,
        controlCharacter,
    };

    Code code;
    QString detail;

    QString description() const;
    bool operator==(const ArgumentError&) const = default;
};

// A command argument in double quotes with backslash and quote escaped. Every text from outside goes
// onto the management line through here: longer than maxArgumentBytes or with a control character
// (below 0x20, or 0x7f) it is refused, as it could end, split or overflow the command.
std::expected<QByteArray, ArgumentError> quoted(const QString& argument, const QString& name = QStringLiteral("text"));

// Longest restart pause taken from a hold; openvpn's own connect-retry limit is 300 s.
inline constexpr int maxHoldWaitSeconds = 300;

// Longest line read from the management socket.
inline constexpr qsizetype maxLineBytes = 64 * 1024;

} // namespace zarvo::OpenVPNManagement
