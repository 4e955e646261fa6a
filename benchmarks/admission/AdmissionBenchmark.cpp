// One admitted request to the root services' admitting server (connect, read the verdict, ping, read the
// reply, close) against the same loop on a plain Unix-socket echo server (EchoServer.c), in interleaved
// rounds whose order alternates. Each side is a process of its own; the client loop is this program, which
// the build signs as a test program. Every reply is checked. Prints the CPU time (server and client
// together) and the wall time per request of each side, each round's ratios and their min/median/max, and
// exits 1 when the median CPU ratio is above the bound.
//
//   admission_benchmark [rounds] [requests per round]
//   admission_benchmark serve <socket>      (the admitting server, started by the benchmark itself)
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoRootService/AdmittedPrograms.h"
#include "ZarvoRootService/AdmittingServer.h"
#include "ZarvoRootService/FileDigestCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zarvo;

namespace {

constexpr double bound = 4.0;

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "admission_benchmark: %s\n", qPrintable(why));
    std::exit(2);
}

int serve(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    auto verifier = SignatureVerifier::fromPublicKeyFile(QStringLiteral(ZARVO_SIGNING_PUBLIC_KEY_PATH));
    if (!verifier)
        fail(description(verifier.error()));
    AdmittingServer server(QStringLiteral("benchmark"),
        ClientAdmission(std::move(*verifier), { QLatin1String(AdmittedPrograms::testProgram) }),
        [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    server.setRequestHandler([](const AdmittedClient&, FrameChannel& channel, const QJsonObject& request) {
        if (request.value(QStringLiteral("method")) == QStringLiteral("ping"))
            (void)channel.send(
                { { QStringLiteral("id"), request.value(QStringLiteral("id")) }, { QStringLiteral("pong"), true } });
    });
    if (!server.listen(QString::fromLocal8Bit(argv[2])))
        fail(server.errorString());
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

bool readExactly(int descriptor, char* into, std::size_t size)
{
    for (std::size_t got = 0; got < size;) {
        const ssize_t count = ::read(descriptor, into + got, size - got);
        if (count <= 0)
            return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

QByteArray readFrame(int descriptor)
{
    unsigned char header[4];
    if (!readExactly(descriptor, reinterpret_cast<char*>(header), sizeof header))
        return {};
    const std::size_t length = std::size_t { header[0] } << 24 | std::size_t { header[1] } << 16
        | std::size_t { header[2] } << 8 | header[3];
    QByteArray frame(static_cast<qsizetype>(length + 4), Qt::Uninitialized);
    std::memcpy(frame.data(), header, 4);
    if (length > 4096 || !readExactly(descriptor, frame.data() + 4, length))
        return {};
    return frame;
}

struct Side
{
    const char* name;
    QString socket;
    pid_t server;
    bool admitting;
};

struct Cost
{
    double cpu = 0; // microseconds per request, server and client
    double wall = 0;
};

double cpuSeconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// `count` requests, each on a connection of its own; every reply is checked.
Cost run(const Side& side, int count)
{
    static const QByteArray ping = *encodeFrame({ { QStringLiteral("id"), 1 }, { QStringLiteral("method"), "ping" } });
    static const QByteArray admitted = *encodeFrame(encodeAdmittedFrame());
    static const QByteArray pong = *encodeFrame({ { QStringLiteral("id"), 1 }, { QStringLiteral("pong"), true } });
    clockid_t serverClock {};
    if (::clock_getcpuclockid(side.server, &serverClock) != 0)
        fail(QStringLiteral("cannot read the server's CPU time"));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(side.socket).constData());
    const double serverBefore = cpuSeconds(serverClock);
    const double clientBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wallBefore = std::chrono::steady_clock::now();
    for (int index = 0; index < count; ++index) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail(QStringLiteral("%1: cannot connect").arg(side.name));
        if (side.admitting && readFrame(descriptor) != admitted)
            fail(QStringLiteral("%1: not admitted").arg(side.name));
        if (::write(descriptor, ping.constData(), ping.size()) != ping.size())
            fail(QStringLiteral("%1: cannot send").arg(side.name));
        if (readFrame(descriptor) != (side.admitting ? pong : ping))
            fail(QStringLiteral("%1: a wrong reply").arg(side.name));
        ::close(descriptor);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds(serverClock) - serverBefore + cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - clientBefore;
    return { cpu * 1e6 / count, wall * 1e6 / count };
}

QProcess* startServer(const QString& program, const QStringList& arguments)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted() || !process->waitForReadyRead(30000) || process->readLine().trimmed() != "ready")
        fail(QStringLiteral("%1 did not start").arg(program));
    return process;
}

// A verdict is kept only for files that have not changed for a while (file times are coarse): a program
// signed by the build moments ago waits that long first.
void waitUntilSettled(const QString& program)
{
    for (const QString& path : { program, program + QStringLiteral(".sig") }) {
        struct stat status
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            fail(path + QStringLiteral(" is missing"));
        const auto changed = std::chrono::seconds(status.st_ctim.tv_sec) + std::chrono::seconds(3);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        if (changed > now)
            std::this_thread::sleep_for(changed - now);
    }
    const int descriptor = ::open(QFile::encodeName(program).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {
    };
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !FileDigestCache::isUnforgeable(descriptor, status))
        std::fprintf(
            stderr, "note: %s lies where users could change it, so no verdict on it is kept\n", qPrintable(program));
    if (descriptor >= 0)
        ::close(descriptor);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printSpread(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%s ratio: min %.2f, median %.2f, max %.2f\n", what, values.front(), median(values), values.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0)
        return serve(argc, argv);
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const QString program = QCoreApplication::applicationFilePath();
    waitUntilSettled(program);

    QTemporaryDir folder;
    const QString admittingSocket = folder.path() + QStringLiteral("/admitting.sock");
    const QString echoSocket = folder.path() + QStringLiteral("/echo.sock");
    QProcess* admitting = startServer(program, { QStringLiteral("serve"), admittingSocket });
    QProcess* echo = startServer(
        QCoreApplication::applicationDirPath() + QStringLiteral("/admission_echo_server"), { echoSocket });
    const Side sides[] = {
        { "admitting", admittingSocket, static_cast<pid_t>(admitting->processId()), true },
        { "echo", echoSocket, static_cast<pid_t>(echo->processId()), false },
    };
    // Warm: the first admission reads and hashes the program.
    for (const Side& side : sides)
        (void)run(side, requests / 10 + 1);

    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    std::printf("per request, in microseconds: CPU time (server and client) and wall time\n");
    for (int round = 0; round < rounds; ++round) {
        Cost costs[2];
        // Alternating order: neither side always runs on a machine the other has just warmed.
        for (int step = 0; step < 2; ++step) {
            const int index = round % 2 == 0 ? step : 1 - step;
            costs[index] = run(sides[index], requests);
        }
        cpuRatios.push_back(costs[0].cpu / costs[1].cpu);
        wallRatios.push_back(costs[0].wall / costs[1].wall);
        std::printf("round %2d (%s first): admitting cpu %7.1f wall %7.1f | echo cpu %6.1f wall %6.1f | ratio cpu "
                    "%.2f wall %.2f\n",
            round + 1, round % 2 == 0 ? "admitting" : "echo", costs[0].cpu, costs[0].wall, costs[1].cpu, costs[1].wall,
            cpuRatios.back(), wallRatios.back());
        std::fflush(stdout);
    }
    printSpread("CPU time", cpuRatios);
    printSpread("wall time", wallRatios);
    const double result = median(cpuRatios);
    std::printf("admitted request: %.2fx the echo server's CPU time (bound %.1fx): %s\n", result, bound,
        result <= bound ? "met" : "NOT met");
    for (QProcess* process : { admitting, echo }) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    return result <= bound ? 0 : 1;
}
