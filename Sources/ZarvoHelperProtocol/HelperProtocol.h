#pragma once

#include "ZarvoFoundation/FrameCodec.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

// What the client and the privileged helper say to each other. Both sides build it unchanged.
namespace zarvo {

inline constexpr const char* helperMachServiceName = "com.tessarivane.vpn.helper";
inline constexpr int helperProtocolVersion = 9;
// Where the helper listens unless a setting says otherwise.
inline constexpr const char* defaultHelperSocketPath = "/run/com.tessarivane.vpn.helper.sock";

// The methods in protocol order; the order is part of the protocol.
enum class HelperMethod {
    ping,
    restartForUpdate,
    containProcess,
    startOpenVPN,
    stopOpenVPN,
    openVPNStatus,
    forceReset,
    readLog,
    setLaunchAtLogin,
    uninstall,
    installPackage,
    wazuhStatus,
    wazuhService,
    wazuhSetManager,
    wazuhImportKey,
    wazuhEnroll,
    wazuhInstall,
    wazuhUninstall,
    // Linux's own: the tunnel service's units are the machine's, switched on and off by the helper.
    setTunnelService,
};

enum class HelperArgumentType { string, int32, int64, boolean };

struct HelperArgument
{
    const char* name;
    HelperArgumentType type;
    // An optional argument may be left out of the request; callers that know nothing of it still work.
    bool optional = false;
};

struct HelperMethodInfo
{
    HelperMethod method;
    const char* name; // the name on the wire
    const char* selector; // the name callers and logs know it by
    QList<HelperArgument> arguments;
    // How long the client waits for the reply; empty for methods the client never sends.
    std::optional<std::chrono::milliseconds> timeLimit;
};

// All of them, in protocol order.
const QList<HelperMethodInfo>& helperMethods();
const HelperMethodInfo& helperMethodInfo(HelperMethod method);

// Code 0 is success with the payload in the message; anything else is failure with a code word or text.
struct HelperReply
{
    std::int32_t code = 0;
    QString message;

    bool succeeded() const { return code == 0; }
    bool operator==(const HelperReply&) const = default;
};

// One call as the helper receives it: the request id echoed in the reply, the method and its arguments,
// already checked against the method's argument list.
struct HelperCall
{
    std::uint64_t id = 0;
    HelperMethod method = HelperMethod::ping;
    QJsonObject arguments;
};

// Why a request frame names no call the helper makes; the word is the refusal's reply message.
struct HelperRequestError
{
    enum class Code {
        missingId,
        unknownMethod,
        invalidArguments,
    };

    Code code;

    QString word() const;
    bool operator==(const HelperRequestError&) const = default;
};

// The frame objects. A request: {"id", "method", "arguments"}; a reply: {"id", "code", "message"}.
// The id of a request or reply frame; empty when it has none that a reply could echo.
std::optional<std::uint64_t> helperFrameId(const QJsonObject& frame);
QJsonObject encodeHelperRequest(std::uint64_t id, HelperMethod method, const QJsonObject& arguments);
std::expected<HelperCall, HelperRequestError> decodeHelperRequest(const QJsonObject& frame);
// A reply's frame, written once straight into its bytes (a reply may carry a log's tail): the message as UTF-8, which
// must be valid; tooLarge when the frame would exceed the limit.
std::expected<QByteArray, FrameError> encodeHelperReply(
    std::uint64_t id, std::int32_t code, QByteArrayView utf8Message);
std::expected<QByteArray, FrameError> encodeHelperReply(std::uint64_t id, const HelperReply& reply);
// The same for a message of lines (a log's tail, valid UTF-8): it carries the longest tail of whole lines that fits
// the frame once escaped, so the reply is never too large.
std::expected<QByteArray, FrameError> encodeHelperLinesReply(
    std::uint64_t id, std::int32_t code, QByteArrayView utf8Lines);
// The request id of a reply frame and the reply; empty when the frame is no reply.
std::optional<std::pair<std::uint64_t, HelperReply>> decodeHelperReply(const QJsonObject& frame);

// A client the helper does not admit gets the refusal frame of all root services instead of any reply
// (ZarvoFoundation/FrameChannel.h: {"refused": reason}), just before the connection closes; an admitted
// one gets {"admitted": true} first and sends nothing before it. A call the caller may not make (the
// helper's authorisation table, ZarvoRootService/ServiceAuthorisations.h) is answered (1, "not_authorized").

} // namespace zarvo
