// A client of the helper, and for floods of the tunnel service too, for tests that need a separate, signed (or
// unsigned, or foreign) process:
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
//   helper_test_client <socket> flood <count> <method> <arguments as JSON>
//                                                 on that many admitted connections, sends the request over and
//                                                 over without waiting for replies (read and dropped) until its
//                                                 standard input ends; prints how many were admitted first
//   helper_test_client <socket> storm <count>     connects that many times at once, waits for each verdict, and
//                                                 again, until its standard input ends; prints once it began
//   helper_test_client <socket> latency <count> <method> <arguments as JSON>
//                                                 that many calls on one connection, one after another; prints the
//                                                 milliseconds each took and the answers that were no success
//   helper_test_client <socket> unread <count> <requests> <method> <arguments as JSON>
//                                                 on that many admitted connections, sends the request that many
//                                                 times and reads nothing until its standard input ends
//   helper_test_client <socket> half-frames <count>   on that many admitted connections, sends the first half of
//                                                 a frame of the largest size and holds them until its input ends
//   helper_test_client <socket> admission <count> that many connections, one after another, each until admitted and
//                                                 its ping answered; prints the milliseconds each took
//   helper_test_client --tunnel <socket> flood | unread | latency | half-frames | admission ...
//                                                 the same against the tunnel service: a request is its method with
//                                                 the arguments as the request's other fields, and admission is
//                                                 answered by its status
// Prints one JSON line with the outcome.

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/HelperClient/HelperConnection.h"
#include "ZarvoFoundation/ChannelError.h"
#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoFoundation/FrameCodec.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <poll.h>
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

// Whose requests: the helper's (a method of its table with its arguments) or the tunnel service's.
enum class Service { helper, tunnel };

// The frame of a request, numbered `id`; empty for a method the helper does not know.
std::optional<QByteArray> requestFrame(
    Service service, std::uint64_t id, const QString& method, const QJsonObject& arguments)
{
    if (service == Service::tunnel) {
        QJsonObject request = arguments;
        request.insert("id", static_cast<double>(id));
        request.insert("method", method);
        return encodeFrame(request).value_or(QByteArray());
    }
    for (const HelperMethodInfo& info : helperMethods()) {
        if (method == QLatin1String(info.name))
            return *encodeFrame(encodeHelperRequest(id, info.method, arguments));
    }
    return std::nullopt;
}

// As long as the client waits for the tunnel service's answer.
constexpr auto tunnelCallLimit = std::chrono::seconds(5);

// The tunnel service's reply to one request on the channel, or why there is none.
std::optional<QString> tunnelCallFailure(FrameChannel& channel, const QString& method, const QJsonObject& arguments)
{
    QJsonObject request = arguments;
    request.insert("method", method);
    const auto reply = channel.call(request, tunnelCallLimit);
    if (!reply)
        return reply.error().description();
    if (!reply->value("ok").toBool())
        return reply->value("error").toString();
    return std::nullopt;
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

int connectTo(const QString& socketPath)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Whether standard input has ended, without waiting.
bool inputEnded()
{
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    if (poll(&input, 1, 0) != 1)
        return false;
    char rest[64];
    return read(STDIN_FILENO, rest, sizeof rest) <= 0;
}

int flood(Service service, const QString& socketPath, int count, const QString& method, const QByteArray& arguments)
{
    QByteArray batch;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        const auto frame = requestFrame(service, id, method, QJsonDocument::fromJson(arguments).object());
        if (!frame)
            return 2;
        batch += *frame;
    }
    const QByteArray admitted = *encodeFrame(encodeAdmittedFrame());
    std::vector<int> connections;
    for (int index = 0; index < count; ++index) {
        const int descriptor = connectTo(socketPath);
        QByteArray verdict(admitted.size(), Qt::Uninitialized);
        if (descriptor < 0 || recv(descriptor, verdict.data(), verdict.size(), MSG_WAITALL) != verdict.size()
            || verdict != admitted) {
            if (descriptor >= 0)
                close(descriptor);
            continue;
        }
        fcntl(descriptor, F_SETFL, O_NONBLOCK);
        connections.push_back(descriptor);
    }
    print({ { "admitted", static_cast<int>(connections.size()) } });
    std::fflush(stdout);
    std::vector<pollfd> watched;
    for (const int descriptor : connections)
        watched.push_back({ descriptor, POLLIN | POLLOUT, 0 });
    // Where each connection is in the endless repetition of the batch: a frame is never cut short.
    std::vector<qsizetype> offsets(connections.size(), 0);
    watched.push_back({ STDIN_FILENO, POLLIN, 0 });
    char buffer[64 * 1024];
    while (true) {
        if (poll(watched.data(), watched.size(), 1000) < 0)
            continue;
        if (watched.back().revents != 0 && inputEnded())
            break;
        for (std::size_t index = 0; index + 1 < watched.size(); ++index) {
            pollfd& connection = watched[index];
            if (connection.fd < 0)
                continue;
            if ((connection.revents & POLLIN) != 0) {
                while (recv(connection.fd, buffer, sizeof buffer, 0) > 0) { }
            }
            if ((connection.revents & POLLOUT) != 0) {
                const ssize_t sent = send(connection.fd, batch.constData() + offsets[index],
                    static_cast<size_t>(batch.size() - offsets[index]), MSG_NOSIGNAL);
                if (sent > 0)
                    offsets[index] = (offsets[index] + sent) % batch.size();
            }
            // A closed connection is opened again, as a flooding program would.
            if ((connection.revents & (POLLHUP | POLLERR)) != 0) {
                close(connection.fd);
                offsets[index] = 0;
                connection.fd = connectTo(socketPath);
                QByteArray verdict(admitted.size(), Qt::Uninitialized);
                if (connection.fd >= 0
                    && recv(connection.fd, verdict.data(), verdict.size(), MSG_WAITALL) == verdict.size())
                    fcntl(connection.fd, F_SETFL, O_NONBLOCK);
            }
        }
    }
    for (const pollfd& connection : watched) {
        if (connection.fd >= 0 && connection.fd != STDIN_FILENO)
            close(connection.fd);
    }
    return 0;
}

int storm(const QString& socketPath, int count)
{
    print({ { "storming", true } });
    std::fflush(stdout);
    while (!inputEnded()) {
        std::vector<pollfd> waiting;
        for (int index = 0; index < count; ++index) {
            if (const int descriptor = connectTo(socketPath); descriptor >= 0)
                waiting.push_back({ descriptor, POLLIN, 0 });
        }
        // Each connection until its verdict or its end, then all again; the verdicts still owed are not awaited once
        // the input ends, as the helper may owe many.
        std::size_t open = waiting.size();
        waiting.push_back({ STDIN_FILENO, POLLIN, 0 });
        bool ended = false;
        while (open > 0 && !ended && poll(waiting.data(), waiting.size(), 30000) > 0) {
            ended = waiting.back().revents != 0 && inputEnded();
            for (std::size_t index = 0; index + 1 < waiting.size(); ++index) {
                pollfd& connection = waiting[index];
                if (connection.fd >= 0 && connection.revents != 0) {
                    close(connection.fd);
                    connection.fd = -1;
                    --open;
                }
            }
        }
        waiting.pop_back();
        for (const pollfd& connection : waiting) {
            if (connection.fd >= 0)
                close(connection.fd);
        }
        if (ended)
            break;
    }
    return 0;
}

// Admitted connections that each send `bytes`, then hold still until standard input ends.
int sendAndHold(const QString& socketPath, int count, const QByteArray& bytes)
{
    const QByteArray admitted = *encodeFrame(encodeAdmittedFrame());
    std::vector<int> connections;
    for (int index = 0; index < count; ++index) {
        const int descriptor = connectTo(socketPath);
        QByteArray verdict(admitted.size(), Qt::Uninitialized);
        if (descriptor < 0 || recv(descriptor, verdict.data(), verdict.size(), MSG_WAITALL) != verdict.size()
            || verdict != admitted) {
            if (descriptor >= 0)
                close(descriptor);
            continue;
        }
        (void)send(descriptor, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
        connections.push_back(descriptor);
    }
    print({ { "admitted", static_cast<int>(connections.size()) } });
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) { }
    for (const int descriptor : connections)
        close(descriptor);
    return 0;
}

int unread(Service service, const QString& socketPath, int count, int requests, const QString& method,
    const QByteArray& arguments)
{
    QByteArray bytes;
    for (int id = 1; id <= requests; ++id) {
        const auto frame = requestFrame(
            service, static_cast<std::uint64_t>(id), method, QJsonDocument::fromJson(arguments).object());
        if (!frame)
            return 2;
        bytes += *frame;
    }
    return sendAndHold(socketPath, count, bytes);
}

int halfFrames(const QString& socketPath, int count)
{
    const qsizetype length = maxFrameSize - 1;
    QByteArray bytes(4 + length / 2, ' ');
    bytes[0] = static_cast<char>((length >> 24) & 0xff);
    bytes[1] = static_cast<char>((length >> 16) & 0xff);
    bytes[2] = static_cast<char>((length >> 8) & 0xff);
    bytes[3] = static_cast<char>(length & 0xff);
    bytes[4] = '{';
    return sendAndHold(socketPath, count, bytes);
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int tunnelLatency(const QString& socketPath, int count, const QString& method, const QByteArray& arguments)
{
    FrameChannel channel(QStringLiteral("tunnel-test"));
    channel.connectToServer(socketPath);
    if (!channel.waitForConnected(std::chrono::seconds(60)))
        return print({ { "connected", false } });
    QJsonArray times;
    QJsonArray failures;
    for (int index = 0; index < count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        const auto failure = tunnelCallFailure(channel, method, QJsonDocument::fromJson(arguments).object());
        times.append(millisecondsSince(start));
        if (failure)
            failures.append(*failure);
    }
    return print({ { "ms", times }, { "failures", failures } });
}

int latency(const QString& socketPath, int count, const QString& method, const QByteArray& arguments)
{
    std::optional<HelperMethod> known;
    for (const HelperMethodInfo& info : helperMethods()) {
        if (method == QLatin1String(info.name))
            known = info.method;
    }
    const auto connection = HelperConnection::open(socketPath);
    if (!known || !connection)
        return print({ { "connected", false } });
    QJsonArray times;
    QJsonArray failures;
    for (int index = 0; index < count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome
            = (*connection)->call(*known, QJsonDocument::fromJson(arguments).object(), std::chrono::seconds(60));
        times.append(millisecondsSince(start));
        if (!outcome)
            failures.append(outcome.error().description());
        else if (outcome->code != 0)
            failures.append(outcome->message);
    }
    return print({ { "ms", times }, { "failures", failures } });
}

// Each verdict and the first reply, a status, on a connection of its own.
int tunnelAdmission(const QString& socketPath, int count)
{
    QJsonArray times;
    QJsonArray failures;
    for (int index = 0; index < count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        FrameChannel channel(QStringLiteral("tunnel-test"));
        channel.connectToServer(socketPath);
        if (const auto connected = channel.waitForConnected(std::chrono::seconds(60)); !connected) {
            failures.append(connected.error().description());
            continue;
        }
        const auto failure = tunnelCallFailure(channel, QStringLiteral("status"), {});
        times.append(millisecondsSince(start));
        if (failure)
            failures.append(*failure);
    }
    return print({ { "ms", times }, { "failures", failures } });
}

int admission(const QString& socketPath, int count)
{
    QJsonArray times;
    QJsonArray failures;
    for (int index = 0; index < count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        const auto connection = HelperConnection::open(socketPath, std::chrono::seconds(60));
        if (!connection) {
            failures.append(connection.error().description());
            continue;
        }
        const auto outcome = (*connection)->call(HelperMethod::ping, {}, std::chrono::seconds(60));
        times.append(millisecondsSince(start));
        if (!outcome)
            failures.append(outcome.error().description());
    }
    return print({ { "ms", times }, { "failures", failures } });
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

int runTunnel(const QStringList& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const QString socketPath = arguments[1];
    const QString command = arguments[2];
    if (command == QLatin1String("flood") && arguments.size() == 6)
        return flood(Service::tunnel, socketPath, arguments[3].toInt(), arguments[4], arguments[5].toUtf8());
    if (command == QLatin1String("unread") && arguments.size() == 7)
        return unread(Service::tunnel, socketPath, arguments[3].toInt(), arguments[4].toInt(), arguments[5],
            arguments[6].toUtf8());
    if (command == QLatin1String("latency") && arguments.size() == 6)
        return tunnelLatency(socketPath, arguments[3].toInt(), arguments[4], arguments[5].toUtf8());
    if (command == QLatin1String("half-frames") && arguments.size() == 4)
        return halfFrames(socketPath, arguments[3].toInt());
    if (command == QLatin1String("admission") && arguments.size() == 4)
        return tunnelAdmission(socketPath, arguments[3].toInt());
    return 2;
}

int run(QStringList arguments)
{
    if (arguments.size() > 1 && arguments[1] == QLatin1String("--tunnel")) {
        arguments.removeAt(1);
        return runTunnel(arguments);
    }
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
    if (command == QLatin1String("flood") && arguments.size() == 6)
        return flood(Service::helper, socketPath, arguments[3].toInt(), arguments[4], arguments[5].toUtf8());
    if (command == QLatin1String("storm") && arguments.size() == 4)
        return storm(socketPath, arguments[3].toInt());
    if (command == QLatin1String("latency") && arguments.size() == 6)
        return latency(socketPath, arguments[3].toInt(), arguments[4], arguments[5].toUtf8());
    if (command == QLatin1String("unread") && arguments.size() == 7)
        return unread(Service::helper, socketPath, arguments[3].toInt(), arguments[4].toInt(), arguments[5],
            arguments[6].toUtf8());
    if (command == QLatin1String("half-frames") && arguments.size() == 4)
        return halfFrames(socketPath, arguments[3].toInt());
    if (command == QLatin1String("admission") && arguments.size() == 4)
        return admission(socketPath, arguments[3].toInt());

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
