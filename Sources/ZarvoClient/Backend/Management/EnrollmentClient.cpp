#include "ZarvoClient/Backend/Management/EnrollmentClient.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Accounts/CompanyName.h"
#include "ZarvoClient/Backend/Management/EnrollmentRequest.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/TransientNetwork.h"
#include "ZarvoClient/Crypto/AccountKeys.h"
#include "ZarvoClient/Crypto/LibOQS.h"

#include <QDir>
#include <QFileInfo>

#include <QNetworkReply>

#include <future>

namespace zarvo {

namespace {

constexpr qint64 answerLimit = 1024 * 1024;
// The request has its own 60 s limit; this only guards against a reply that never finishes.
constexpr auto answerWaitLimit = std::chrono::seconds(90);

} // namespace

EnrollmentClient::EnrollmentClient(ServerSocket& socket)
    : m_socket(socket)
    , m_thread(idleOwnedThread(QStringLiteral("EnrollmentClient")))
{
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
}

EnrollmentClient::~EnrollmentClient() = default;

std::expected<EnrollmentResult, EnrollmentError> EnrollmentClient::enroll(
    const QString& email, const QString& enrollmentToken, const QString& companyName)
{
    using Code = EnrollmentError::Code;
    LibOQS& library = LibOQS::shared();
    if (!library.isLoaded())
        return std::unexpected(EnrollmentError { Code::keys, library.diagnostics().userFacingSummary() });
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(companyName);
    if (!target)
        return std::unexpected(EnrollmentError { Code::badCompany, {} });
    // The key folder and the stored record are named by the same trimmed address.
    const QString account = Accounts::normalized(email);
    {
        std::lock_guard guard(Accounts::lock());
        for (const AccountRecord& record : Accounts::readLocked()) {
            if (record.email.compare(account, Qt::CaseInsensitive) == 0
                && record.companyName.compare(target->canonical, Qt::CaseInsensitive) == 0)
                return std::unexpected(EnrollmentError { Code::duplicateAccount, {} });
        }
    }
    // What this attempt creates on disk goes again unless it ends in a stored account.
    const QString companyFolder = AppPaths::auth() + QLatin1Char('/') + target->canonical;
    const bool companyFolderExisted = QFileInfo::exists(companyFolder);
    const bool keysExisted = QFileInfo::exists(companyFolder + QLatin1Char('/') + account);
    auto result = enrollWithKeys(*target, account, email, enrollmentToken);
    if (!result && !keysExisted) {
        AccountKeys::removeKeys(target->canonical, account);
        if (!companyFolderExisted)
            QDir().rmdir(companyFolder); // only when empty: another account's keys stay
    }
    return result;
}

std::expected<EnrollmentResult, EnrollmentError> EnrollmentClient::enrollWithKeys(
    const CompanyName::Target& target, const QString& account, const QString& email, const QString& enrollmentToken)
{
    using Code = EnrollmentError::Code;
    const auto signing = AccountKeys::loadOrGenerateSigningKeypair(target.canonical, account);
    if (!signing)
        return std::unexpected(EnrollmentError { Code::keys, signing.error().description() });
    const auto encapsulation = AccountKeys::loadOrGenerateKEMKeypair(target.canonical, account);
    if (!encapsulation)
        return std::unexpected(EnrollmentError { Code::keys, encapsulation.error().description() });

    const EnrollmentRequest request { target.scheme + QStringLiteral("://") + target.host, email, enrollmentToken,
        target.canonical, signing->publicKey, encapsulation->publicKey, HostName::posix() };
    const QNetworkRequest networkRequest = request.networkRequest();
    if (!networkRequest.url().isValid() || networkRequest.url().host().isEmpty())
        return std::unexpected(EnrollmentError { Code::badCompany, {} });
    const auto answer = post(networkRequest, request.body());
    if (!answer)
        return std::unexpected(answer.error());
    auto result = EnrollmentAnswer::interpret(
        answer->status, answer->body, target.host, target.scheme == QStringLiteral("https"));
    if (!result && result.error().code == Code::rejected && networkRequest.rawHeader("auth-token").isEmpty())
        return std::unexpected(EnrollmentError { Code::missingKey, result.error().detail });
    if (!result)
        return result;

    // Saving makes it the active account, which reloads the company policy for it.
    const auto saved = Accounts::save(account, target.canonical, result->deviceID, result->wsURL, result->gateways);
    if (!saved)
        return std::unexpected(EnrollmentError { Code::store, saved.error().description() });
    m_socket.connect(account, target.canonical, result->deviceID, result->wsURL);
    return result;
}

std::expected<EnrollmentClient::HttpAnswer, EnrollmentError> EnrollmentClient::post(
    const QNetworkRequest& request, const QByteArray& body)
{
    using Result = std::expected<HttpAnswer, EnrollmentError>;
    if (QThread::currentThread() == m_thread.get())
        return std::unexpected(EnrollmentError {
            EnrollmentError::Code::network, QStringLiteral("enrolment cannot wait on its own thread") });
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this, request, body, promise] {
            if (!m_network)
                m_network = new TransientNetwork(m_context);
            QNetworkReply* reply = m_network->post(request, body);
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
                if (received > answerLimit) {
                    reply->setProperty("tooLarge", true);
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
                reply->deleteLater();
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (reply->property("tooLarge").toBool())
                    promise->set_value(std::unexpected(EnrollmentError {
                        EnrollmentError::Code::transport, QStringLiteral("the answer is too large") }));
                else if (status.isValid())
                    promise->set_value(HttpAnswer { status.toInt(), reply->read(answerLimit) });
                else if (reply->error() != QNetworkReply::NoError) {
                    // The network's own words stay in the log; the person gets what to do.
                    Log::error(QStringLiteral("Enrollment request failed: ") + reply->errorString());
                    promise->set_value(std::unexpected(EnrollmentAnswer::networkError(
                        reply->error(), reply->request().url().host(), reply->errorString())));
                } else
                    promise->set_value(std::unexpected(
                        EnrollmentError { EnrollmentError::Code::transport, QStringLiteral("no response") }));
            });
        },
        Qt::QueuedConnection);
    if (answer.wait_for(answerWaitLimit) != std::future_status::ready)
        return std::unexpected(EnrollmentError { EnrollmentError::Code::transport, QStringLiteral("no response") });
    return answer.get();
}

} // namespace zarvo
