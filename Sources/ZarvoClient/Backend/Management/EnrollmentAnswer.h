#pragma once

#include "ZarvoClient/Backend/Management/EnrollmentError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <expected>
#include <optional>

namespace zarvo {

// What a successful enrolment leaves behind.
struct EnrollmentResult
{
    QString deviceID;
    QString wsURL;
    QStringList gateways;
};

namespace EnrollmentAnswer {

// The server's refusal text: a non-blank string "error" inside an object "detail", else a non-blank top-level
// string "error"; returned untrimmed.
std::optional<QString> serverError(const QJsonObject& answer);

// Turns the HTTP answer into the result for an account of `host`; `secure` picks wss or ws for the socket.
// A refusal text wins over the status, so a 2xx answer with an "error" is a refusal too.
std::expected<EnrollmentResult, EnrollmentError> interpret(
    int status, const QByteArray& body, const QString& host, bool secure);

} // namespace EnrollmentAnswer
} // namespace zarvo
