// A client of the helper for tests that need a separate, signed (or unsigned, or foreign) process:
//   helper_test_client <socket> ping | installPackage <path> | wazuhInstall <path>
//   helper_test_client <socket> containProcess <pid> <action> [<start time>]
//   helper_test_client <socket> raw <method> <arguments as JSON>    one request through the wire form
//   helper_test_client <socket> oversized                           a frame header beyond the limit
//   helper_test_client <socket> inherited <fd>    reads the first frame on a connection it was handed
//   helper_test_client <socket> admitted-exec <program> [<arguments>...]   connects, waits to be admitted,
//                                                 then executes the program with the connection's descriptor
//                                                 appended to its arguments
//   helper_test_client <socket> hold <count>      opens that many connections, prints how they went and
//                                                 keeps them until its standard input ends
// Prints one JSON line with the outcome.

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/HelperClient/HelperConnection.h"
#include "ZarvoFoundation/ChannelError.h"
#include "ZarvoFoundation/FrameCodec.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace zarvo;

namespace {

const char* kindName(HelperError::Kind kind)
{
    switch (kind) {
    case HelperError::Kind::protocolMismatch:
        return "protocolMismatch";
    case HelperError::Kind::refused:
        return "refused";
    case HelperError::Kind::notInstalled:
        return "notInstalled";
    case HelperError::Kind::notRunning:
        return "notRunning";
    case HelperError::Kind::permissionDenied:
        return "permissionDenied";
    }
    return "";
}

int print(const QJsonObject& object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    return 0;
}

template <typename T> int printResult(const std::expected<T, HelperError>& result)
{
    if (result)
        return print({ { "ok", true }, { "message", QVariant::fromValue(*result).toString() } });
    return print({ { "ok", false }, { "kind", kindName(result.error().kind()) }, { "word", result.error().word() },
        { "description", result.error().description() } });
}

int raw(const QString& socketPath, const QString& method, const QByteArray& arguments)
{
    for (const HelperMethodInfo& info : helperMethods()) {
        if (method != QLatin1String(info.name))
            continue;
        const auto connection = HelperConnection::open(socketPath);
        if (!connection)
            return print({ { "connected", false }, { "error", connection.error().description() } });
        const auto outcome
            = (*connection)->call(info.method, QJsonDocument::fromJson(arguments).object(), std::chrono::seconds(10));
        if (!outcome && outcome.error().code == HelperConnectionError::Code::timedOut)
            return print({ { "timeout", true } });
        if (!outcome)
            return print({ { "closed", outcome.error().description() } });
        return print({ { "code", outcome->code }, { "message", outcome->message } });
    }
    return 2;
}

int oversized(const QString& socketPath)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return print({ { "connected", false } });
    // The service's verdict first: {"admitted": true} with its four-byte length.
    const QByteArray admitted = *encodeFrame(encodeAdmittedFrame());
    QByteArray verdict(admitted.size(), Qt::Uninitialized);
    if (recv(descriptor, verdict.data(), verdict.size(), MSG_WAITALL) != verdict.size() || verdict != admitted)
        return print({ { "admitted", false } });
    const unsigned char header[] = { 0x7f, 0xff, 0xff, 0xff, '{' };
    send(descriptor, header, sizeof header, MSG_NOSIGNAL);
    const timeval limit { 10, 0 };
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[256];
    const ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
    return print({ { "closed", count == 0 } });
}

// The connection a program made before it executed this one: the first frame the service sent on it.
int inherited(int descriptor)
{
    FrameReader reader;
    char buffer[4096];
    while (true) {
        const auto next = reader.next();
        if (!next)
            return print({ { "broken", true } });
        if (*next)
            return print({ { "frame", **next } });
        const ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0)
            return print({ { "closed", true } });
        reader.append(QByteArray(buffer, static_cast<qsizetype>(count)));
    }
}

int admittedExec(const QString& socketPath, const QStringList& command)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return print({ { "connected", false } });
    const QByteArray admitted = *encodeFrame(encodeAdmittedFrame());
    QByteArray verdict(admitted.size(), Qt::Uninitialized);
    if (recv(descriptor, verdict.data(), verdict.size(), MSG_WAITALL) != verdict.size() || verdict != admitted)
        return print({ { "admitted", false } });
    QList<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.append(argument.toLocal8Bit());
    arguments.append(QByteArray::number(descriptor));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    return print({ { "executed", false } });
}

int hold(const QString& socketPath, int count)
{
    std::vector<std::unique_ptr<HelperConnection>> held;
    QJsonObject outcome;
    for (int index = 0; index < count; ++index) {
        auto connection = HelperConnection::open(socketPath);
        if (!connection) {
            outcome.insert("refusal", connection.error().description());
            continue;
        }
        held.push_back(std::move(*connection));
    }
    outcome.insert("held", static_cast<int>(held.size()));
    print(outcome);
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) { }
    return 0;
}

int run(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const QString socketPath = arguments[1];
    const QString command = arguments[2];
    if (command == QLatin1String("raw") && arguments.size() == 5)
        return raw(socketPath, arguments[3], arguments[4].toUtf8());
    if (command == QLatin1String("oversized"))
        return oversized(socketPath);
    if (command == QLatin1String("inherited") && arguments.size() == 4)
        return inherited(arguments[3].toInt());
    if (command == QLatin1String("admitted-exec") && arguments.size() >= 4)
        return admittedExec(socketPath, arguments.mid(3));
    if (command == QLatin1String("hold") && arguments.size() == 4)
        return hold(socketPath, arguments[3].toInt());

    HelperClient client(HelperClient::Settings { socketPath, {}, nullptr });
    if (command == QLatin1String("ping"))
        return printResult(client.ping());
    if (command == QLatin1String("installPackage") && arguments.size() == 4)
        return printResult(client.installPackage(arguments[3]));
    if (command == QLatin1String("containProcess") && (arguments.size() == 5 || arguments.size() == 6))
        return printResult(client.containProcess(arguments[3].toInt(), arguments[4],
            arguments.size() == 6 ? std::optional(arguments[5].toLongLong()) : std::nullopt));
    if (command == QLatin1String("wazuhInstall") && arguments.size() == 4)
        return printResult(client.wazuhInstall(arguments[3]));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // As in the application: an application object, the helper's connection read on a thread of its own,
    // and the calls made off the main thread (which the client refuses to block).
    QCoreApplication application(argc, argv);
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return std::async(std::launch::async, [&arguments] { return run(arguments); }).get();
}
