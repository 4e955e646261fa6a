#include "ZarvoClient/Backend/Management/NetworkSecurity.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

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
    return configuration;
}

} // namespace zarvo::NetworkSecurity
