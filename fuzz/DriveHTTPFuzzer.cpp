#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPAnswers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// The welcome token goes back to the service as the one value of the drive address's query. What the service
// receives is the address's bytes, so the check reads those, not a decoding of them that may mend characters.
void tokenStaysOneValue(const QByteArray& body)
{
    const std::optional<QString> encoded = zarvo::DriveHTTPAnswers::encodedToken(body);
    if (!encoded)
        return;
    const QString token = QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString();
    const QUrl address = QUrl::fromEncoded(
        (QStringLiteral("http://10.17.0.1:8001/creating_welcome_session?token=") + *encoded).toUtf8(),
        QUrl::StrictMode);
    zarvo::fuzz::require(address.isValid(), "the drive address parses");
    const QByteArray query = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemovePath);
    zarvo::fuzz::require(query.startsWith("?token="), "the query is the token's");
    const QByteArray value = query.mid(qsizetype(sizeof("?token=") - 1));
    zarvo::fuzz::require(
        !value.contains('&') && !value.contains('#') && !value.contains('+'), "the token adds no query item");
    zarvo::fuzz::require(QByteArray::fromPercentEncoding(value) == token.toUtf8(), "the token reads back unchanged");
}

} // namespace

// The answers of the services inside the tunnel: the user list, the drive's usage, the DNS translations and
// the welcome token.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = zarvo::fuzz::bytes(data, size);
    (void)zarvo::DriveHTTPAnswers::users(body, QStringLiteral("own-id"));
    (void)zarvo::DriveHTTPAnswers::driveUsage(body);
    (void)zarvo::DriveHTTPAnswers::dnsData(body);
    tokenStaysOneValue(body);
    return 0;
}
