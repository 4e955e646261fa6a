#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"

#include "ZarvoClient/Backend/Transfer/DriveHTTPAnswers.h"
#include "ZarvoClient/Backend/Transfer/UploadForm.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/TransientNetwork.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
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
    , m_thread(idleOwnedThread(QStringLiteral("DriveHTTP")))
{
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
}

DriveHTTPClient::~DriveHTTPClient() = default;

QString DriveHTTPClient::baseAddress() const
{
    return QStringLiteral("http://") + m_settings.host + QLatin1Char(':') + QString::number(port);
}

bool DriveHTTPClient::tunnelIsUp() const
{
    return m_settings.isConnected();
}

template <typename T>
QFuture<std::expected<T, DriveHTTPError>> DriveHTTPClient::onClientThread(std::function<void(Done<T>)> job)
{
    auto promise = std::make_shared<QPromise<std::expected<T, DriveHTTPError>>>();
    QFuture<std::expected<T, DriveHTTPError>> future = promise->future();
    promise->start();
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [job = std::move(job), promise] {
            job([promise](std::expected<T, DriveHTTPError> result) {
                promise->addResult(std::move(result));
                promise->finish();
            });
        },
        Qt::QueuedConnection);
    return future;
}

void DriveHTTPClient::exchange(QNetworkRequest request, const QByteArray& method, QIODevice* body,
    std::chrono::milliseconds limit, Done<Answer> done)
{
    if (!m_network)
        m_network = new TransientNetwork(m_context, QNetworkProxy::NoProxy);
    request.setTransferTimeout(int(limit.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = m_network->send(request, method, body);
    if (body)
        body->setParent(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        if (lostTheAnswer(*reply))
            return done(std::unexpected(failure(*reply)));
        done(Answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() });
    });
}

void DriveHTTPClient::get(const QString& path, std::chrono::milliseconds limit, Done<QByteArray> done)
{
    if (!tunnelIsUp())
        return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} }));
    const QUrl url(baseAddress() + path, QUrl::StrictMode);
    if (!url.isValid())
        return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, "bad url " + path }));
    exchange(QNetworkRequest(url), QByteArrayLiteral("GET"), nullptr, limit,
        [done = std::move(done)](std::expected<Answer, DriveHTTPError> answer) {
            if (!answer)
                return done(std::unexpected(answer.error()));
            done(answer->body);
        });
}

QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> DriveHTTPClient::activeUsers()
{
    return onClientThread<QList<TransferPeer>>([this](Done<QList<TransferPeer>> done) {
        get(QStringLiteral("/tun/get_all_users"), m_settings.limits.users,
            [this, done = std::move(done)](std::expected<QByteArray, DriveHTTPError> body) {
                if (!body)
                    return done(std::unexpected(body.error()));
                done(DriveHTTPAnswers::users(*body, m_settings.selfID()));
            });
    });
}

QFuture<std::expected<std::optional<DriveUsage>, DriveHTTPError>> DriveHTTPClient::driveDetails()
{
    return onClientThread<std::optional<DriveUsage>>([this](Done<std::optional<DriveUsage>> done) {
        get(QStringLiteral("/tun/get_drive_details"), m_settings.limits.other,
            [done = std::move(done)](std::expected<QByteArray, DriveHTTPError> body) {
                if (!body)
                    return done(std::unexpected(body.error()));
                done(DriveHTTPAnswers::driveUsage(*body));
            });
    });
}

QFuture<std::expected<std::optional<QUrl>, DriveHTTPError>> DriveHTTPClient::companyDriveURL(
    const QString& username, const QString& deviceID)
{
    return onClientThread<std::optional<QUrl>>([this, username, deviceID](Done<std::optional<QUrl>> done) {
        get(QStringLiteral("/tun/getdnstranslations"), m_settings.limits.other,
            [this, username, deviceID, done = std::move(done)](std::expected<QByteArray, DriveHTTPError> translations) {
                if (!translations)
                    return done(std::unexpected(translations.error()));
                postWelcome(username, deviceID, *translations, std::move(done));
            });
    });
}

void DriveHTTPClient::postWelcome(
    const QString& username, const QString& deviceID, const QByteArray& translations, Done<std::optional<QUrl>> done)
{
    const QJsonObject request { { QStringLiteral("username"), username },
        { QStringLiteral("dns_data"), DriveHTTPAnswers::dnsData(translations) }, { QStringLiteral("id"), deviceID } };
    QNetworkRequest post(QUrl(baseAddress() + QStringLiteral("/welcome_info")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    auto* content = new QBuffer;
    content->setData(QJsonDocument(request).toJson(QJsonDocument::Compact));
    content->open(QIODevice::ReadOnly);
    exchange(post, QByteArrayLiteral("POST"), content, m_settings.limits.other,
        [base = baseAddress(), done = std::move(done)](std::expected<Answer, DriveHTTPError> answer) {
            if (!answer)
                return done(std::unexpected(answer.error()));
            const std::optional<QString> token = DriveHTTPAnswers::encodedToken(answer->body);
            if (!token)
                return done(std::optional<QUrl>());
            const QUrl address = QUrl::fromEncoded(
                (base + QStringLiteral("/creating_welcome_session?token=") + *token).toUtf8(), QUrl::StrictMode);
            done(address.isValid() ? std::optional(address) : std::optional<QUrl>());
        });
}

QFuture<std::expected<QString, DriveHTTPError>> DriveHTTPClient::upload(
    const QString& filePath, const DriveUploadFields& fields)
{
    return onClientThread<QString>(
        [this, filePath, fields](Done<QString> done) { startUpload(filePath, fields, std::move(done)); });
}

void DriveHTTPClient::startUpload(const QString& filePath, const DriveUploadFields& fields, Done<QString> done)
{
    if (!tunnelIsUp())
        return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::notConnected, {} }));
    const QUrl url(baseAddress() + QStringLiteral("/tun/upload"), QUrl::StrictMode);
    if (!url.isValid())
        return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport, "bad upload url" }));

    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::unreadableFile, file->errorString() }));
    const qint64 fileSize = file->size();
    const QString boundary = UploadForm::newBoundary();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString time = UploadForm::timeText(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    auto* body = new UploadForm::Body(
        UploadForm::head(boundary, uuid, time, fields, fileSize, UploadForm::fileNameParameter(filePath)),
        std::move(file), fileSize, UploadForm::tail(boundary));
    body->open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=") + boundary);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    exchange(request, QByteArrayLiteral("POST"), body, m_settings.limits.upload,
        [done = std::move(done)](std::expected<Answer, DriveHTTPError> answer) {
            if (!answer)
                return done(std::unexpected(answer.error()));
            // Invalid sequences become the replacement character.
            const QString text = QString::fromUtf8(answer->body);
            if (answer->status < 200 || answer->status > 299)
                return done(std::unexpected(DriveHTTPError { DriveHTTPError::Code::transport,
                    QStringLiteral("HTTP %1: %2").arg(answer->status).arg(text.left(answerExcerpt)) }));
            done(text);
        });
}

} // namespace zarvo
