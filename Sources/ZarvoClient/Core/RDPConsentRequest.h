#pragma once

#include <QDateTime>
#include <QString>

namespace zarvo {

// A remote peer asking to open a remote-desktop session.
struct RDPConsentRequest
{
    QString id;
    QString fromDeviceID;
    QString fromEmail;
    QString fromCompany;
    QDateTime expiresAt;

    bool operator==(const RDPConsentRequest&) const = default;
};

} // namespace zarvo
