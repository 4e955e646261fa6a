#pragma once

// For the benchmarks that run as root on the network-namespace harness of tests/fixtures/tunnel.
#include "TunnelServiceHarness.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zarvo::test {

[[noreturn]] inline void fail(const QString& why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(2);
}

// The client's and the tunnel service's data under `root`; set before anything reads them.
inline void useDataUnder(const QString& root)
{
    qputenv("ZARVO_VPN_DATA", QFile::encodeName(root + QStringLiteral("/service/users/0")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
}

// openvpn's server and ZarvoTunnel in a namespace pair under `root` (see useDataUnder), this process in the
// client's namespace and the client's profile written for `commonName`. Ends the program when a step fails.
struct BenchmarkTunnel
{
    BenchmarkTunnel(const QString& root, const QString& commonName, const QString& password)
    {
        TunnelServiceHarness::Options options;
        options.server.username = commonName;
        options.server.password = password;
        auto started = TunnelServiceHarness::start(root, options);
        if (!started)
            fail(started.error());
        harness = std::move(started->harness);
        service = std::move(started->service);
        if (!harness->enterClientNamespace())
            fail(QStringLiteral("cannot enter the client namespace"));
        profileText = harness->clientProfile();
        const QString path
            = AppPaths::config() + QStringLiteral("/c1/bench@example.com/") + commonName + QStringLiteral(".ovpn");
        Files::writeBytes(profileText, path, Files::ownerOnly);
        profile = Profiles::buildRecord(path, std::nullopt).value();
    }

    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    QByteArray profileText;
    ProfileRecord profile;
};

} // namespace zarvo::test
