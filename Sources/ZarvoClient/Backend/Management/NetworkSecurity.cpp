#include "ZarvoClient/Backend/Management/NetworkSecurity.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include <QSslCertificate>

namespace zarvo::NetworkSecurity {

namespace {

constexpr qint64 authorityFileLimit = 1024 * 1024;

} // namespace

bool plainTransportAllowed()
{
    return Preferences::allowsPlainTransport();
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString extraAuthorities = Preferences::value(QStringLiteral("zarvo.development.trustedCAFile")).toString();
    if (!extraAuthorities.isEmpty()) {
        if (const auto pem = Files::readBytes(extraAuthorities, authorityFileLimit))
            configuration.addCaCertificates(QSslCertificate::fromData(*pem, QSsl::Pem));
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The hybrid group first when the product's provider is loaded; a server without it answers with a
    // classical group from the rest of the list.
    if (const QByteArray groups = TLSGroupSupport::clientGroupPreference(); !groups.isEmpty())
        configuration.setBackendConfigurationOption(QByteArrayLiteral("Groups"), groups);
    return configuration;
}

} // namespace zarvo::NetworkSecurity
