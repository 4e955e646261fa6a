#include "ZarvoClient/Backend/Management/EnrollmentRequest.h"

#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Backend/Management/PreregistrationKey.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QSysInfo>
#include <QUrl>

namespace zarvo {

namespace {

constexpr int timeLimitMs = 60'000;

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QNetworkRequest EnrollmentRequest::networkRequest() const
{
    QNetworkRequest request(QUrl(serverBase + QStringLiteral("/api/v1/client/addpreregistration")));
    request.setTransferTimeout(timeLimitMs);
    // The key header goes wherever a redirect leads: never to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setSslConfiguration(NetworkSecurity::sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("auth-token", PreregistrationKey::value().toUtf8());
    request.setRawHeader("clientOS", (QStringLiteral("macOS ") + QSysInfo::prettyProductName()).toUtf8());
    return request;
}

QByteArray EnrollmentRequest::body() const
{
    return OrderedJson::object({
                                   { QStringLiteral("email"), email },
                                   { QStringLiteral("enrollment_token"), enrollmentToken },
                                   { QStringLiteral("company_name"), companyName },
                                   { QStringLiteral("mldsa_pubkey"), base64url(signingPublicKey) },
                                   { QStringLiteral("mlkem_pubkey"), base64url(encapsulationPublicKey) },
                                   { QStringLiteral("platform"), "macos" },
                                   { QStringLiteral("hostname"), hostName },
                                   { QStringLiteral("client_version"), AppConstants::appVersion() },
                               })
        .toJson();
}

} // namespace zarvo
