#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"

#include "ZarvoClient/Backend/Transfer/DriveHTTPAnswers.h"
#include "ZarvoClient/Backend/Transfer/UploadForm.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QBuffer>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUuid>

#include <memory>

namespace zarvo {

namespace {

// How much of a refused upload's answer the error carries.
constexpr qsizetype answerExcerpt = 200;

// Connection and proxy failures (and time-outs) lose the answer; an HTTP status outside 2xx still brings one.
bool lostTheAnswer(const QNetworkReply& reply)
{
    return reply.error() != QNetworkReply::NoError
        && (reply.error() < QNetworkReply::ContentAccessDenied
            || !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

DriveHTTPError failure(const QNetworkReply& reply)
{
    // Qt 6.4 reports an expired transfer timeout as a cancelled operation; nothing here cancels otherwise.
    const bool timedOut
        = reply.error() == QNetworkReply::TimeoutError || reply.error() == QNetworkReply::OperationCanceledError;
    return { timedOut ? DriveHTTPError::Code::timeout : DriveHTTPError::Code::transport, reply.errorString() };
}

} // namespace

QString DriveHTTPClient::configuredHost()
{
    const QString host = Preferences::value(QStringLiteral("transfer.tunnelServicesHost")).toString().trimmed();
    return host.isEmpty() ? QStringLiteral("10.17.0.1") : host;
}

DriveHTTPClient::DriveHTTPClient(Settings settings)
    : m_settings(std::move(settings))
{
}

QString DriveHTTPClient::baseAddress() const
{
    return QStringLiteral("http://") + m_settings.host + QLatin1Char(':') + QString::number(port);
}

bool DriveHTTPClient::tunnelIsUp() const
{
    return m_settings.isConnected();
}

std::expected<DriveHTTPClient::Answer, DriveHTTPError> DriveHTTPClient::exchange(
    QNetworkRequest request, const QByteArray& method, QIODevice* body, std::chrono::milliseconds limit) const
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(nullptr);
    request.setTransferTimeout(int(limit.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (lostTheAnswer(*reply))
        return std::unexpected(failure(*reply));
    return Answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
}

std::expected<QByteArray, DriveHTTPError> DriveHTTPClient::get(
    const QString& path, std::chrono::milliseconds limit) const
{
    if (!tunnelIsUp())
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} });
    const QUrl url(baseAddress() + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, "bad url " + path });
    auto answer = exchange(QNetworkRequest(url), QByteArrayLiteral("GET"), nullptr, limit);
    if (!answer)
        return std::unexpected(answer.error());
    return answer->body;
}

std::expected<QList<TransferPeer>, DriveHTTPError> DriveHTTPClient::activeUsers()
{
    const auto body = get(QStringLiteral("/tun/get_all_users"), m_settings.limits.users);
    if (!body)
        return std::unexpected(body.error());
    return DriveHTTPAnswers::users(*body, m_settings.selfID());
}

std::expected<std::optional<DriveUsage>, DriveHTTPError> DriveHTTPClient::driveDetails()
{
    const auto body = get(QStringLiteral("/tun/get_drive_details"), m_settings.limits.other);
    if (!body)
        return std::unexpected(body.error());
    return DriveHTTPAnswers::driveUsage(*body);
}

std::expected<std::optional<QUrl>, DriveHTTPError> DriveHTTPClient::companyDriveURL(
    const QString& username, const QString& deviceID)
{
    const auto translations = get(QStringLiteral("/tun/getdnstranslations"), m_settings.limits.other);
    if (!translations)
        return std::unexpected(translations.error());

    const QJsonObject request { { QStringLiteral("username"), username },
        { QStringLiteral("dns_data"), DriveHTTPAnswers::dnsData(*translations) }, { QStringLiteral("id"), deviceID } };
    QNetworkRequest post(QUrl(baseAddress() + QStringLiteral("/welcome_info")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QBuffer content;
    content.setData(QJsonDocument(request).toJson(QJsonDocument::Compact));
    content.open(QIODevice::ReadOnly);
    const auto answer = exchange(post, QByteArrayLiteral("POST"), &content, m_settings.limits.other);
    if (!answer)
        return std::unexpected(answer.error());
    const std::optional<QString> token = DriveHTTPAnswers::encodedToken(answer->body);
    if (!token)
        return std::optional<QUrl>();
    const QUrl address = QUrl::fromEncoded(
        (baseAddress() + QStringLiteral("/creating_welcome_session?token=") + *token).toUtf8(), QUrl::StrictMode);
    if (!address.isValid())
        return std::optional<QUrl>();
    return address;
}

std::expected<QString, DriveHTTPError> DriveHTTPClient::upload(const QString& filePath, const DriveUploadFields& fields)
{
    if (!tunnelIsUp())
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} });
    const QUrl url(baseAddress() + QStringLiteral("/tun/upload"), QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, "bad upload url" });

    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::unreadableFile, file->errorString() });
    const qint64 fileSize = file->size();
    const QString boundary = UploadForm::newBoundary();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString time = UploadForm::timeText(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    UploadForm::Body body(
        UploadForm::head(boundary, uuid, time, fields, fileSize, UploadForm::fileNameParameter(filePath)),
        std::move(file), fileSize, UploadForm::tail(boundary));
    body.open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=") + boundary);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    const auto answer = exchange(request, QByteArrayLiteral("POST"), &body, m_settings.limits.upload);
    if (!answer)
        return std::unexpected(answer.error());
    // Invalid sequences become the replacement character.
    const QString text = QString::fromUtf8(answer->body);
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport,
            QStringLiteral("HTTP %1: %2").arg(answer->status).arg(text.left(answerExcerpt)) });
    return text;
}

} // namespace zarvo
