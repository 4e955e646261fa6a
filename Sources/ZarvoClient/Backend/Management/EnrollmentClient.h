#pragma once

#include "ZarvoClient/Accounts/CompanyName.h"
#include "ZarvoClient/Backend/Management/EnrollmentAnswer.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QByteArray>
#include <QString>

#include <expected>

class QNetworkRequest;
class QObject;

namespace zarvo {

class ServerSocket;
class TransientNetwork;

// Registers this machine for an account with the management server: makes the account's keys, posts the
// enrolment, stores the account as the active one and opens its socket. The HTTP client lives on the
// enrolment's own thread; `enroll` blocks its caller, so it must run neither on the GUI thread nor there.
class EnrollmentClient final
{
public:
    explicit EnrollmentClient(ServerSocket& socket);
    ~EnrollmentClient();
    EnrollmentClient(const EnrollmentClient&) = delete;
    EnrollmentClient& operator=(const EnrollmentClient&) = delete;

    std::expected<EnrollmentResult, EnrollmentError> enroll(
        const QString& email, const QString& enrollmentToken, const QString& companyName);

private:
    struct HttpAnswer
    {
        int status = 0;
        QByteArray body;
    };
    // Posts on the enrolment's thread and waits for the answer; a failure before any HTTP status is an error.
    std::expected<HttpAnswer, EnrollmentError> post(const QNetworkRequest& request, const QByteArray& body);
    // The steps from the account's keys to the stored account.
    std::expected<EnrollmentResult, EnrollmentError> enrollWithKeys(const CompanyName::Target& target,
        const QString& account, const QString& email, const QString& enrollmentToken);

    ServerSocket& m_socket;
    OwnedThread m_thread;
    // Enrolment thread only.
    QObject* m_context = nullptr;
    TransientNetwork* m_network = nullptr;
};

} // namespace zarvo
