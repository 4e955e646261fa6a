// ZarvoTunnel: the root service that runs the client's VPN tunnel, started by the service manager.

#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/ProgramArguments.h"
#include "ZarvoRootService/AdmittedPrograms.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoTunnel/Core/NetworkPathWatch.h"
#include "ZarvoTunnel/Core/TunnelProbeSocket.h"
#include "ZarvoTunnel/Core/TunnelServer.h"
#include "ZarvoTunnel/Core/TunnelService.h"
#include "ZarvoTunnel/Core/TunnelServiceSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace zarvo;

namespace {

int terminationPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the running tunnel is stopped by its owner's destructor.
// A pipe rather than a blocked mask: openvpn would inherit the mask and ignore its own SIGTERM.
void quitOnTerminationSignals(QCoreApplication& application)
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] { application.quit(); });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: the probe's socket is the only use of CAP_NET_RAW, which no thread keeps after it.
    if (!TunnelProbeSocket::openAndDropCapability())
        qWarning().noquote() << "tunnel: CAP_NET_RAW could not be dropped after the probe's socket was opened";
    const ProgramArguments commandLine { QStringLiteral("ZarvoTunnel"),
        QStringLiteral("The root service that runs the VPN tunnel of Zarvo Client, started by the service manager."),
        serviceProgramOptions(TunnelServiceSettings::options()), {} };
    if (const auto status = commandLine.answer(argc, argv))
        return *status;
    QCoreApplication application(argc, argv);
    const auto settings = TunnelServiceSettings::fromArguments(application.arguments());
    if (!settings) {
        qCritical().noquote() << "tunnel:" << settings.error().description();
        return 1;
    }
    auto verifier = SignatureVerifier::fromPublicKeyFile(settings->trustedSignerKey);
    if (!verifier) {
        qCritical().noquote() << "tunnel: the trusted signer key" << settings->trustedSignerKey
                              << "is unusable:" << verifier.error().description();
        return 1;
    }
    quitOnTerminationSignals(application);

    TunnelService service(UserDataRoots(settings->userDataRootBase),
        { settings->stateDirectory, settings->runtimeDirectory, settings->openvpnProgram, settings->openSSLModules });
    service.setLivenessWindow(settings->livenessWindow);
    TunnelServer server(
        ClientAdmission(std::move(*verifier), AdmittedPrograms::admitting({ QLatin1String(AdmittedPrograms::client) })),
        service);
    // A new way out (another network, the link back up, a new lease) reconnects the tunnel at once instead of
    // after openvpn's ping timer.
    NetworkPathWatch networkPath;
    QObject::connect(&networkPath, &NetworkPathWatch::changed, &service,
        [&service] { service.networkChanged(QStringLiteral("network-change")); });
    QObject::connect(&networkPath, &NetworkPathWatch::lost, &service, &TunnelService::networkLost);
    if (!server.listen(settings->socketPath)) {
        qCritical().noquote() << "tunnel: cannot listen on" << settings->socketPath << ":" << server.errorString();
        return 1;
    }
    server.warmUp({ InstallLayout::clientProgram(InstallLayout::prefixOf(InstallLayout::currentProgramDirectory())) });
    return application.exec();
}
