#include "ZarvoHelperProtocol/HelperProtocol.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace zarvo {

using namespace std::chrono_literals;

namespace {

using Type = HelperArgumentType;

QList<HelperMethodInfo> makeMethods()
{
    return {
        { HelperMethod::ping, "ping", "pingWithReply:", {}, 5s },
        { HelperMethod::restartForUpdate, "restartForUpdate", "restartForUpdateWithReply:", {}, 10s },
        // "startTime": the process's start in clock ticks since boot, so that a reused pid is never signalled.
        { HelperMethod::containProcess, "containProcess", "containProcessWithPid:action:startTime:withReply:",
            { { "pid", Type::int32 }, { "action", Type::string }, { "startTime", Type::int64, true } }, 20s },
        { HelperMethod::startOpenVPN, "startOpenVPN",
            "startOpenVPNWithConfigPath:logPath:device:devType:openvpnPath:withReply:",
            { { "configPath", Type::string }, { "logPath", Type::string }, { "device", Type::string },
                { "devType", Type::string }, { "openvpnPath", Type::string } },
            std::nullopt },
        { HelperMethod::stopOpenVPN, "stopOpenVPN", "stopOpenVPNWithReply:", {}, std::nullopt },
        { HelperMethod::openVPNStatus, "openVPNStatus", "openVPNStatusWithReply:", {}, 5s },
        { HelperMethod::forceReset, "forceReset", "forceResetWithReply:", {}, 60s },
        { HelperMethod::readLog, "readLog",
            "readLogWithPath:lines:withReply:", { { "path", Type::string }, { "lines", Type::int64 } }, std::nullopt },
        { HelperMethod::setLaunchAtLogin, "setLaunchAtLogin",
            "setLaunchAtLoginWithEnabled:withReply:", { { "enabled", Type::boolean } }, std::nullopt },
        // Long enough for the endpoint agent's removal, which comes first (its tools' limits added up).
        { HelperMethod::uninstall, "uninstall", "uninstallWithReply:", {}, 300s },
        { HelperMethod::installPackage, "installPackage",
            "installPackageWithPath:withReply:", { { "path", Type::string } }, 60s },
        { HelperMethod::wazuhStatus, "wazuhStatus", "wazuhStatusWithReply:", {}, 30s },
        { HelperMethod::wazuhService, "wazuhService",
            "wazuhServiceWithAction:withReply:", { { "action", Type::string } }, 120s },
        { HelperMethod::wazuhSetManager, "wazuhSetManager",
            "wazuhSetManagerWithAddress:withReply:", { { "address", Type::string } }, 120s },
        { HelperMethod::wazuhImportKey, "wazuhImportKey",
            "wazuhImportKeyWithKey:withReply:", { { "key", Type::string } }, 90s },
        { HelperMethod::wazuhEnroll, "wazuhEnroll", "wazuhEnrollWithManager:agentName:password:withReply:",
            { { "manager", Type::string }, { "agentName", Type::string }, { "password", Type::string } },
            std::nullopt },
        { HelperMethod::wazuhInstall, "wazuhInstall",
            "wazuhInstallWithPackagePath:withReply:", { { "packagePath", Type::string } }, 900s },
        { HelperMethod::wazuhUninstall, "wazuhUninstall", "wazuhUninstallWithReply:", {}, 120s },
        // Long enough for the administrator to answer the authentication prompt.
        { HelperMethod::setTunnelService, "setTunnelService",
            "setTunnelServiceWithEnabled:withReply:", { { "enabled", Type::boolean } }, 120s },
    };
}

// JSON numbers are doubles: an integer argument must be whole and inside its type's range.
bool isWholeNumberIn(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number && number >= low && number <= high;
}

bool hasType(const QJsonValue& value, HelperArgumentType type)
{
    switch (type) {
    case Type::string:
        return value.isString();
    case Type::int32:
        return isWholeNumberIn(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case Type::int64:
        // Doubles hold integers exactly only up to 2^53.
        return isWholeNumberIn(value, -9007199254740992.0, 9007199254740992.0);
    case Type::boolean:
        return value.isBool();
    }
    return false;
}

} // namespace

std::optional<std::uint64_t> helperFrameId(const QJsonObject& frame)
{
    const QJsonValue id = frame.value(QLatin1String("id"));
    if (!isWholeNumberIn(id, 0, 9007199254740992.0))
        return std::nullopt;
    return static_cast<std::uint64_t>(id.toDouble());
}

const QList<HelperMethodInfo>& helperMethods()
{
    static const QList<HelperMethodInfo> methods = makeMethods();
    return methods;
}

const HelperMethodInfo& helperMethodInfo(HelperMethod method)
{
    return helperMethods().at(static_cast<int>(method));
}

QJsonObject encodeHelperRequest(std::uint64_t id, HelperMethod method, const QJsonObject& arguments)
{
    return { { QLatin1String("id"), static_cast<double>(id) },
        { QLatin1String("method"), QLatin1String(helperMethodInfo(method).name) },
        { QLatin1String("arguments"), arguments } };
}

QString HelperRequestError::word() const
{
    // A request without an id is malformed like one with bad arguments.
    return code == Code::unknownMethod ? QStringLiteral("unknown_method") : QStringLiteral("invalid_arguments");
}

std::expected<HelperCall, HelperRequestError> decodeHelperRequest(const QJsonObject& frame)
{
    const std::optional<std::uint64_t> id = helperFrameId(frame);
    if (!id)
        return std::unexpected(HelperRequestError { HelperRequestError::Code::missingId });
    const QString name = frame.value(QLatin1String("method")).toString();
    for (const HelperMethodInfo& info : helperMethods()) {
        if (name != QLatin1String(info.name))
            continue;
        const QJsonValue argumentsValue = frame.value(QLatin1String("arguments"));
        if (!argumentsValue.isObject() && !argumentsValue.isUndefined())
            return std::unexpected(HelperRequestError { HelperRequestError::Code::invalidArguments });
        const QJsonObject arguments = argumentsValue.toObject();
        qsizetype known = 0;
        for (const HelperArgument& argument : info.arguments) {
            const QJsonValue value = arguments.value(QLatin1String(argument.name));
            if (value.isUndefined() && argument.optional)
                continue;
            if (!hasType(value, argument.type))
                return std::unexpected(HelperRequestError { HelperRequestError::Code::invalidArguments });
            ++known;
        }
        if (arguments.size() != known)
            return std::unexpected(HelperRequestError { HelperRequestError::Code::invalidArguments });
        return HelperCall { *id, info.method, arguments };
    }
    return std::unexpected(HelperRequestError { HelperRequestError::Code::unknownMethod });
}

namespace {

QByteArray helperReplyHead(std::uint64_t id, std::int32_t code)
{
    return "{\"id\":" + QByteArray::number(static_cast<quint64>(id)) + ",\"code\":" + QByteArray::number(code)
        + ",\"message\":";
}

} // namespace

std::expected<QByteArray, FrameError> encodeHelperReply(std::uint64_t id, std::int32_t code, QByteArrayView utf8Message)
{
    const QByteArray head = helperReplyHead(id, code);
    return FrameBuilder(head.size() + utf8Message.size() + 1).raw(head).string(utf8Message).raw("}").finish();
}

std::expected<QByteArray, FrameError> encodeHelperLinesReply(
    std::uint64_t id, std::int32_t code, QByteArrayView utf8Lines)
{
    const QByteArray head = helperReplyHead(id, code);
    // What the frame holds besides the message's escaped bytes: the head, the quotes and the closing brace.
    const qsizetype room = maxFrameSize - head.size() - 3;
    return encodeHelperReply(id, code, lastWholeLines(utf8Lines, std::numeric_limits<qint64>::max(), room));
}

std::expected<QByteArray, FrameError> encodeHelperReply(std::uint64_t id, const HelperReply& reply)
{
    return encodeHelperReply(id, reply.code, reply.message.toUtf8());
}

std::optional<std::pair<std::uint64_t, HelperReply>> decodeHelperReply(const QJsonObject& frame)
{
    const std::optional<std::uint64_t> id = helperFrameId(frame);
    const QJsonValue code = frame.value(QLatin1String("code"));
    const QJsonValue message = frame.value(QLatin1String("message"));
    if (!id || !hasType(code, Type::int32) || !message.isString())
        return std::nullopt;
    return std::pair { *id, HelperReply { code.toInt(), message.toString() } };
}

} // namespace zarvo
