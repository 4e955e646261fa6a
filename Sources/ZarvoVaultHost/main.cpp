#include "ZarvoFoundation/ProgramArguments.h"
#include "ZarvoVaultFormat/NativeHostManifest.h"
#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/EntriesChangedSignal.h"
#include "ZarvoVaultHost/Core/HostKEM.h"
#include "ZarvoVaultHost/Core/HostPaths.h"
#include "ZarvoVaultHost/Core/NativeHostHandler.h"
#include "ZarvoVaultHost/Core/NativeMessageFraming.h"
#include "ZarvoVaultHost/Core/NativeMessagingHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Browsers start the host with the caller's origin (and some with the manifest's path) as operands.
    const zarvo::ProgramArguments commandLine { QStringLiteral("ZarvoVaultHost"),
        QStringLiteral("The password vault's host for browsers: the browser starts it and talks to it on standard "
                       "input and output."),
        {}, QStringLiteral("ORIGIN [EXTENSION]") };
    if (const auto status = commandLine.answer(argc, argv))
        return *status;
    // A browser that closes the pipe must not kill the host mid-write; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The session bus wants an application object; the host runs no event loop.
    QCoreApplication application(argc, argv);

    // The browser names the calling extension's origin first; only the extensions our manifests admit are served.
    const QString caller = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!zarvo::NativeHostManifest::allowedOrigins(zarvo::NativeHostManifest::configHome(), program).contains(caller)) {
        const QString reason
            = QStringLiteral("This vault host answers only the Zarvo Password Vault extension, not \"%1\". "
                             "Install the extension from the Widgets page of Zarvo Client.")
                  .arg(caller.isEmpty() ? QStringLiteral("an unnamed caller") : caller);
        if (const auto frame
            = zarvo::NativeMessageFraming::encode(QJsonObject { { "ok", false }, { "error", reason } }))
            (void)zarvo::NativeMessageFraming::writeAll(STDOUT_FILENO, *frame);
        (void)zarvo::NativeMessageFraming::writeAll(STDERR_FILENO, "Zarvo native host: " + reason.toUtf8() + '\n');
        return 1;
    }

    zarvo::HostKEM kem(zarvo::HostPaths::libraryCandidates(
        zarvo::HostPaths::programDirectory(), qEnvironmentVariable("ZARVO_LIBOQS")));
    zarvo::VaultStore vault(zarvo::HostPaths::root(), kem, zarvo::NormalizeMode::host);
    zarvo::NativeHostHandler handler(vault, zarvo::EntriesChangedSignal::send);
    zarvo::NativeMessagingHost::run(handler, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    return 0;
}
