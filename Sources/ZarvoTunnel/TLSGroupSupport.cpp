#include "ZarvoTunnel/TLSGroupSupport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zarvo::TLSGroupSupport {

bool supportsTLSGroup(const QString& name)
{
    // A colon would make the name a list of several groups.
    if (name.isEmpty() || name.contains(QLatin1Char(':')))
        return false;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        ERR_clear_error();
        return false;
    }
    const bool accepted = SSL_CTX_set1_groups_list(context, name.toUtf8().constData()) == 1;
    SSL_CTX_free(context);
    ERR_clear_error();
    return accepted;
}

QStringList supportedTLSGroups()
{
    static const QStringList candidates {
        QStringLiteral("X25519MLKEM768"),
        QStringLiteral("SecP256r1MLKEM768"),
        QStringLiteral("SecP384r1MLKEM1024"),
        QStringLiteral("MLKEM512"),
        QStringLiteral("MLKEM768"),
        QStringLiteral("MLKEM1024"),
        QStringLiteral("x25519"),
        QStringLiteral("secp256r1"),
        QStringLiteral("secp384r1"),
    };
    QStringList supported;
    for (const QString& group : candidates) {
        if (supportsTLSGroup(group))
            supported.append(group);
    }
    return supported;
}

} // namespace zarvo::TLSGroupSupport
