// Moves a 1 GiB file over loopback through the peer data path, file to file, and through a plain TCP
// connection that reads and pwrite()s the same file in 256 KiB pieces; prints the median of three runs of each.
// Usage: transfer_benchmark [folder]   (default: the system's temporary folder)

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Core/EventBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace zarvo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 fileBytes = qint64(1) << 30;
constexpr size_t pieceBytes = 256 * 1024;
constexpr int runs = 3;

bool makeSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + i / 4096);
    for (qint64 written = 0; written < fileBytes; written += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Progress as the transfer orchestration reports it: one event per callback.
DirectTransfer::Progress progressEvents(const QString& direction)
{
    return [direction](qint64 done, qint64 total) {
        EventBus::shared().publish(AppEvents::transferProgress { TransferProgress {
            QStringLiteral("source.bin"), done, total, QStringLiteral("peer"), direction, done == total, {} } });
    };
}

double zmqRun(const QString& source, const QString& destination)
{
    std::atomic<bool> bound = false;
    const auto start = Clock::now();
    auto receive = std::async(std::launch::async, [&] {
        return DirectTransfer::receive(
            QStringLiteral("127.0.0.1"), destination, DirectTransfer::port, fileBytes, QStringLiteral("127.0.0.1"),
            [] { return false; }, [&] { bound = true; }, progressEvents("receive"));
    });
    while (!bound)
        std::this_thread::yield();
    TransferCancellation cancellation;
    const auto sent = DirectTransfer::send(
        source, QStringLiteral("127.0.0.1"), DirectTransfer::port, cancellation, progressEvents("send"));
    const auto landed = receive.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!sent || !landed) {
        std::fprintf(stderr, "transfer failed: %s\n",
            qPrintable(!sent ? sent.error().description() : landed.error().description()));
        std::exit(1);
    }
    QFile::remove(*landed);
    return seconds;
}

double tcpRun(const QString& source, const QString& destination)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    const auto start = Clock::now();
    auto receive = std::async(std::launch::async, [&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> piece(pieceBytes);
        qint64 offset = 0;
        for (ssize_t count; (count = ::read(connection, piece.data(), piece.size())) > 0; offset += count)
            ::pwrite(out, piece.data(), size_t(count), offset);
        ::close(out);
        ::close(connection);
        return offset;
    });
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    std::vector<char> piece(pieceBytes);
    for (ssize_t count; (count = ::read(in, piece.data(), piece.size())) > 0;) {
        for (ssize_t sent = 0; sent < count;)
            sent += ::write(connection, piece.data() + sent, size_t(count - sent));
    }
    ::close(in);
    ::shutdown(connection, SHUT_WR);
    const qint64 received = receive.get();
    ::close(connection);
    ::close(listener);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (received != fileBytes) {
        std::fprintf(stderr, "tcp pair moved %lld bytes\n", static_cast<long long>(received));
        std::exit(1);
    }
    QFile::remove(destination);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mibPerSecond(double seconds)
{
    return double(fileBytes) / (1024.0 * 1024.0) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder((argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath())
        + QStringLiteral("/zarvo-transfer-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    // The transfer log goes to a data root of the benchmark's own.
    qputenv("ZARVO_VPN_DATA", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
    QCoreApplication application(argc, argv);

    const QString source = folder.filePath(QStringLiteral("source.bin"));
    if (!makeSource(source))
        return 2;
    std::vector<double> zmq;
    std::vector<double> tcp;
    for (int run = 0; run < runs; ++run) {
        // Each run starts with nothing left to write back from the one before.
        ::sync();
        zmq.push_back(zmqRun(source, folder.filePath(QStringLiteral("zmq.bin"))));
        ::sync();
        tcp.push_back(tcpRun(source, folder.filePath(QStringLiteral("tcp.bin"))));
        std::printf("run %d: data path %.0f MiB/s, raw TCP %.0f MiB/s\n", run + 1, mibPerSecond(zmq.back()),
            mibPerSecond(tcp.back()));
    }
    const double zmqRate = mibPerSecond(median(zmq));
    const double tcpRate = mibPerSecond(median(tcp));
    std::printf("median: data path %.0f MiB/s, raw TCP %.0f MiB/s, ratio %.2f (target >= 0.90)\n", zmqRate, tcpRate,
        zmqRate / tcpRate);
    return 0;
}
