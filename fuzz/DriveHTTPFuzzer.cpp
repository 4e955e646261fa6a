#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPAnswers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The welcome token goes back to the service as the one value of the drive address's query.
void tokenStaysOneValue(const QByteArray& body)
{
    const std::optional<QString> encoded = zarvo::DriveHTTPAnswers::encodedToken(body);
    if (!encoded)
        return;
    const QString token = QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString();
    // A token with a lone surrogate has no UTF-8 form to come back as.
    if (QString::fromUtf8(token.toUtf8()) != token)
        return;
    const QUrl address = QUrl::fromEncoded(
        (QStringLiteral("http://10.17.0.1:8001/creating_welcome_session?token=") + *encoded).toUtf8(),
        QUrl::StrictMode);
    zarvo::fuzz::require(address.isValid(), "the drive address parses");
    const QUrlQuery query(address);
    zarvo::fuzz::require(query.queryItems().size() == 1, "the token adds no query item");
    zarvo::fuzz::require(
        query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == token, "the token reads back unchanged");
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
