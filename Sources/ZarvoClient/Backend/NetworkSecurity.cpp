#include "NetworkSecurity.h"

#include "Preferences.h"

#include <QSslCertificate>

namespace zarvo::NetworkSecurity {

bool plainTransportAllowed()
{
    return Preferences::allowsPlainTransport();
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString extraAuthorities = Preferences::value(QStringLiteral("zarvo.development.trustedCAFile")).toString();
    if (!extraAuthorities.isEmpty())
        configuration.addCaCertificates(QSslCertificate::fromPath(extraAuthorities, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace zarvo::NetworkSecurity
