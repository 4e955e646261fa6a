#include "NetworkSecurity.h"

#include "Preferences.h"

#include <QSslCertificate>

namespace zarvo::NetworkSecurity {

bool plainTransportAllowed()
{
    return Preferences::value(QStringLiteral("development.allowPlainTransport")).toBool();
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString extraAuthorities = Preferences::value(QStringLiteral("development.trustedCAFile")).toString();
    if (!extraAuthorities.isEmpty())
        configuration.addCaCertificates(QSslCertificate::fromPath(extraAuthorities, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

} // namespace zarvo::NetworkSecurity
