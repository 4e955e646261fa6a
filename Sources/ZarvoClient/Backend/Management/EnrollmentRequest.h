#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

namespace zarvo {

// What one enrolment sends: the account, its two post-quantum public keys and this machine.
struct EnrollmentRequest
{
    QString serverBase; // scheme, "://" and host
    QString email;
    QString enrollmentToken;
    QString companyName; // canonical
    QByteArray signingPublicKey;
    QByteArray encapsulationPublicKey;
    QString hostName;

    // The POST to "/api/v1/client/addpreregistration" below the server base, with its headers and 60 s limit;
    // redirects are followed only within the same scheme, host and port.
    QNetworkRequest networkRequest() const;
    // The compact JSON body: eight string members, the keys in Base64url.
    QByteArray body() const;
};

} // namespace zarvo
