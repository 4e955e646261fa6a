// zarvo-helper: the client's privileged helper, run as root by the service manager.

#include "ZarvoFoundation/ProgramArguments.h"
#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelper/Core/HelperServer.h"
#include "ZarvoHelper/Core/HelperService.h"
#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelper/Core/OrphanCleanup.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/AdmittedPrograms.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoRootService/PolkitAuthority.h"

#include <QCoreApplication>

using namespace zarvo;

int main(int argc, char** argv)
{
    const ProgramArguments commandLine { QStringLiteral("zarvo-helper"),
        QStringLiteral("The privileged helper of Zarvo Client, started as root by the service manager."),
        serviceProgramOptions(HelperSettings::options()), {} };
    if (const auto status = commandLine.answer(argc, argv))
        return *status;
    QCoreApplication application(argc, argv);
    const auto settings = HelperSettings::fromArguments(application.arguments());
    if (!settings) {
        HelperLog::write(QStringLiteral("helper: ") + settings.error().description());
        return 1;
    }

    const OrphanCleanup cleanup(*settings);
    if (cleanup.isNeeded()) {
        cleanup.run();
        return 0;
    }

    auto verifier = SignatureVerifier::fromPublicKeyFile(settings->trustedSignerKey);
    if (!verifier) {
        HelperLog::write(QStringLiteral("helper: the trusted signer key ") + settings->trustedSignerKey
            + QStringLiteral(" is unusable: ") + verifier.error().description());
        return 1;
    }
    auto packageVerifier = std::make_shared<const SignatureVerifier>(*verifier);
    ClientAdmission admission(std::move(*verifier),
        AdmittedPrograms::admitting(
            { QLatin1String(AdmittedPrograms::client), QLatin1String(AdmittedPrograms::installer) }));
    auto service
        = std::make_shared<const HelperService>(*settings, packageVerifier, std::make_shared<PolkitAuthority>());
    HelperServer server(std::move(admission), service);
    if (!server.listen(settings->socketPath)) {
        HelperLog::write(QStringLiteral("helper: cannot listen on ") + settings->socketPath + QStringLiteral(": ")
            + server.errorString());
        return 1;
    }
    server.warmUp({ settings->applicationPath });
    return application.exec();
}
