// TCP throughput through a tunnel the connection runtime brings up (through ZarvoTunnel) against plain
// openvpn with the same profile and server, in one network-namespace pair, interleaved. Needs root.
// Prints one line per run, "runtime <bits/s>" or "openvpn <bits/s>"; scripts/compare-tunnel-benchmark
// turns them into the ratio.
#include "FixtureProcess.h"
#include "NetnsTunnelHarness.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoTunnelProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test;

namespace {

const QString commonName = QStringLiteral("zarvo-bench-client");
const QString password = QStringLiteral("bench-7c1f");
constexpr int seconds = 5;

class ApprovedService final : public SystemExtensionRequest
{
public:
    SystemExtensionOutcome activate() override { return { SystemExtensionOutcome::Kind::completed, {} }; }
    SystemExtensionOutcome deactivate() override { return { SystemExtensionOutcome::Kind::completed, {} }; }
    bool isActiveAndEnabled() const override { return true; }
};

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(2);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return true;
}

// Bits per second the server received in one iperf3 run from the client namespace.
double measure(const NetnsTunnelHarness& harness)
{
    const auto output = harness.runInClient(QStringLiteral("/usr/bin/iperf3"),
        { QStringLiteral("-c"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress), QStringLiteral("-t"),
            QString::number(seconds), QStringLiteral("-J") });
    if (!output)
        fail(output.error());
    const QJsonObject end = QJsonDocument::fromJson(*output).object().value(QStringLiteral("end")).toObject();
    return end.value(QStringLiteral("sum_received")).toObject().value(QStringLiteral("bits_per_second")).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0)
        fail(QStringLiteral("needs root: network namespaces"));
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zarvo-bench-XXXXXX"));
    const QString serviceDirectory = root.path() + QStringLiteral("/service");
    qputenv("ZARVO_VPN_DATA", QFile::encodeName(serviceDirectory + QStringLiteral("/users/0")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    QCoreApplication application(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();

    OpenVPNTestServer::Options options;
    options.username = commonName;
    options.password = password;
    auto harness = NetnsTunnelHarness::create(root.path() + QStringLiteral("/harness"), options);
    if (!harness)
        fail(harness.error());
    auto iperf = startDaemon(NetnsPair::ipTool(),
        NetnsPair::execArguments(
            (*harness)->netns().serverNamespace(), QStringLiteral("/usr/bin/iperf3"), { QStringLiteral("-s") }),
        root.path() + QStringLiteral("/iperf3.log"));
    auto service = ZarvoTunnelProcess::start(&(*harness)->netns(),
        { bin + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_SIGNING_PUBLIC_KEY_PATH), serviceDirectory });
    if (!service)
        fail(service.error());
    if (!(*harness)->enterClientNamespace())
        fail(QStringLiteral("cannot enter the client namespace"));

    const QByteArray profileText = (*harness)->clientProfile();
    const QString profilePath
        = AppPaths::config() + QStringLiteral("/c1/bench@example.com/") + commonName + QStringLiteral(".ovpn");
    Files::writeBytes(profileText, profilePath, Files::ownerOnly);
    const ProfileRecord profile = Profiles::buildRecord(profilePath, std::nullopt).value();
    const QString plainDirectory = root.path() + QStringLiteral("/plain");
    QDir().mkpath(plainDirectory);
    Files::writeBytes(profileText, plainDirectory + QStringLiteral("/client.ovpn"), Files::ownerOnly);
    Files::writeBytes((commonName + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8(),
        plainDirectory + QStringLiteral("/auth.txt"), Files::ownerOnly);

    NETunnelManager manager { TunnelProviderManager((*service)->socketPath()) };
    SystemExtensionInstaller installer(std::make_unique<ApprovedService>(), false);
    ServiceTunnelControl control(installer, manager);
    VPNStatusStore statuses;
    VPNRuntime runtime(control, ConnectionHooks {}, statuses, NotificationStore::shared());

    // More pairs average out a busy machine.
    const int repetitions
        = qEnvironmentVariableIntValue("ZARVO_BENCH_PAIRS") > 0 ? qEnvironmentVariableIntValue("ZARVO_BENCH_PAIRS") : 3;
    for (int run = 0; run < repetitions; ++run) {
        if (auto connected = runtime.connect(profile, password); !connected)
            fail(connected.error().description());
        if (!waitFor([&] { return runtime.session().isConnected(); }, std::chrono::seconds(30)))
            fail(QStringLiteral("the runtime's tunnel did not come up"));
        std::printf("runtime %.0f\n", measure(**harness));
        std::fflush(stdout);
        if (!runtime.completeDisconnect(runtime.prepareDisconnect(), true))
            fail(QStringLiteral("the runtime's tunnel did not stop"));

        const QString log = plainDirectory + QStringLiteral("/openvpn.log");
        QFile::remove(log);
        auto plain = startDaemon(QStringLiteral("/usr/sbin/openvpn"),
            { QStringLiteral("--config"), plainDirectory + QStringLiteral("/client.ovpn"),
                QStringLiteral("--auth-user-pass"), plainDirectory + QStringLiteral("/auth.txt") },
            log);
        if (!waitFor([&] { return readFixtureFile(log).contains("Initialization Sequence Completed"); },
                std::chrono::seconds(30)))
            fail(QStringLiteral("plain openvpn did not come up:\n") + QString::fromUtf8(readFixtureFile(log)));
        std::printf("openvpn %.0f\n", measure(**harness));
        std::fflush(stdout);
        stopDaemon(*plain);
    }
    stopDaemon(*iperf);
    return 0;
}
