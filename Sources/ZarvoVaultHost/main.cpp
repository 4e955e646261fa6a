#include "ZarvoVaultHost/EntriesChangedSignal.h"
#include "ZarvoVaultHost/HostKEM.h"
#include "ZarvoVaultHost/HostPaths.h"
#include "ZarvoVaultHost/NativeHostHandler.h"
#include "ZarvoVaultHost/NativeMessagingHost.h"
#include "ZarvoVaultHostCore/VaultStore.h"

#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A browser that closes the pipe must not kill the host mid-write; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The session bus wants an application object; the host runs no event loop.
    QCoreApplication application(argc, argv);

    zarvo::HostKEM kem(zarvo::HostPaths::libraryCandidates(
        zarvo::HostPaths::programDirectory(), qEnvironmentVariable("ZARVO_LIBOQS")));
    zarvo::VaultStore vault(zarvo::HostPaths::root(), kem, zarvo::NormalizeMode::host);
    zarvo::NativeHostHandler handler(vault, zarvo::EntriesChangedSignal::send);
    zarvo::NativeMessagingHost::run(handler, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    return 0;
}
