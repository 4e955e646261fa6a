// One end of file-to-file transfers over loopback, in a long-lived process of its own as in a running client:
// through the peer data path ("ours", each transfer with a ZeroMQ context and socket of its own) or through a
// plain TCP connection per transfer that reads and pwrite()s 256 KiB pieces ("tcp"). Each end takes one transfer
// a line on its input until the input closes. The receiver, given "<destination> <port> <bytes>", prints "ready"
// once it listens, then the path it stored the file at and the processor time of the transfer ("cpu <seconds>":
// user and system time of the process's threads from just before it listened until the file was stored; the
// process does nothing else meanwhile, and ZeroMQ's threads end with the transfer's context). The sender, given
// "<file> <port>", connects at once and prints "sent" once the receiver has the file.
// scripts/compare-transfer-benchmark runs the rounds.
// Usage: transfer_benchmark make <file> <bytes>
//        transfer_benchmark receiver ours|tcp
//        transfer_benchmark sender ours|tcp

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/ZmqLibrary.h"
#include "ZarvoClient/Core/EventBus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace zarvo;

namespace {

constexpr size_t pieceBytes = 256 * 1024;

int fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return 1;
}

int makeSource(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail("source");
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        // Every block differs, so a piece landing at the wrong offset shows in the comparison.
        for (qsizetype i = 0; i < block.size(); i += 8) {
            const qint64 value = written + i;
            std::memcpy(block.data() + i, &value, sizeof value);
        }
        const qint64 length = std::min<qint64>(block.size(), bytes - written);
        if (file.write(block.constData(), length) != length)
            return fail("source");
    }
    return 0;
}

// Progress as the transfer orchestration reports it: one event per callback.
DirectTransfer::Progress progressEvents(const QString& direction)
{
    return [direction](qint64 done, qint64 total) {
        EventBus::shared().publish(AppEvents::transferProgress { TransferProgress {
            QStringLiteral("source.bin"), done, total, QStringLiteral("peer"), direction, done == total, {} } });
    };
}

void ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// User and system time of all the process's threads so far.
double processorSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int stored(const QString& path, double startedSeconds)
{
    std::printf("%s\ncpu %.6f\n", qPrintable(path), processorSeconds() - startedSeconds);
    return 0;
}

int receiveOurs(const QString& destination, quint16 port, qint64 bytes)
{
    const double started = processorSeconds();
    const auto landed = DirectTransfer::receive(
        QStringLiteral("127.0.0.1"), destination, port, bytes, QStringLiteral("127.0.0.1"), [] { return false; }, ready,
        progressEvents(QStringLiteral("receive")));
    if (!landed) {
        std::fprintf(stderr, "receive: %s\n", qPrintable(landed.error().description()));
        return 1;
    }
    return stored(*landed, started);
}

int sendOurs(const QString& source, quint16 port)
{
    TransferCancellation cancellation;
    const auto sent = DirectTransfer::send(
        source, QStringLiteral("127.0.0.1"), port, cancellation, progressEvents(QStringLiteral("send")));
    if (!sent) {
        std::fprintf(stderr, "send: %s\n", qPrintable(sent.error().description()));
        return 1;
    }
    return 0;
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int receiveTcp(const QString& destination, quint16 port, qint64 bytes)
{
    const double started = processorSeconds();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = loopback(port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0)
        return fail("listen");
    ready();
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        return fail("accept");
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return fail("open");
    std::vector<char> piece(pieceBytes);
    qint64 offset = 0;
    for (ssize_t count; (count = ::read(connection, piece.data(), piece.size())) > 0; offset += count) {
        if (::pwrite(out, piece.data(), size_t(count), offset) != count)
            return fail("pwrite");
    }
    ::close(out);
    ::close(connection);
    ::close(listener);
    if (offset != bytes) {
        std::fprintf(
            stderr, "received %lld of %lld bytes\n", static_cast<long long>(offset), static_cast<long long>(bytes));
        return 1;
    }
    return stored(destination, started);
}

int sendTcp(const QString& source, quint16 port)
{
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("connect");
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail("open");
    std::vector<char> piece(pieceBytes);
    for (ssize_t count; (count = ::read(in, piece.data(), piece.size())) > 0;) {
        for (ssize_t sent = 0; sent < count;) {
            const ssize_t written = ::write(connection, piece.data() + sent, size_t(count - sent));
            if (written < 0)
                return fail("write");
            sent += written;
        }
    }
    ::close(in);
    ::shutdown(connection, SHUT_WR);
    // The receiver closes once the file is written.
    char end;
    while (::read(connection, &end, 1) > 0) { }
    ::close(connection);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
        "usage: transfer_benchmark make <file> <bytes>\n"
        "       transfer_benchmark receiver ours|tcp   (then \"<destination> <port> <bytes>\" a line)\n"
        "       transfer_benchmark sender ours|tcp     (then \"<file> <port>\" a line)\n");
    return 2;
}

// One transfer a line of input until it closes; the first that fails ends the process.
int serve(const QString& role, bool ours)
{
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        const QStringList words = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
        int result = 2;
        if (role == QLatin1String("receiver") && words.size() == 3) {
            const QString destination = words[0];
            const auto port = static_cast<quint16>(words[1].toUInt());
            const qint64 bytes = words[2].trimmed().toLongLong();
            result = ours ? receiveOurs(destination, port, bytes) : receiveTcp(destination, port, bytes);
        } else if (role == QLatin1String("sender") && words.size() == 2) {
            const auto port = static_cast<quint16>(words[1].trimmed().toUInt());
            result = ours ? sendOurs(words[0], port) : sendTcp(words[0], port);
            if (result == 0)
                std::printf("sent\n");
        }
        if (result != 0)
            return result == 2 ? usage() : result;
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString role = arguments.value(1);
    if (role == QLatin1String("make") && arguments.size() == 4)
        return makeSource(arguments[2], arguments[3].toLongLong());
    const QString side = arguments.value(2);
    if (arguments.size() != 3 || (role != QLatin1String("receiver") && role != QLatin1String("sender"))
        || (side != QLatin1String("ours") && side != QLatin1String("tcp")))
        return usage();
    const bool ours = side == QLatin1String("ours");
    if (ours && !ZmqLibrary::shared()) {
        std::fprintf(stderr, "libzmq cannot be opened\n");
        return 1;
    }
    return serve(role, ours);
}
