#pragma once

#include "ZarvoClient/Core/RecordDecodeError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace zarvo {

// One certificate choice offered by the certificate service (also carried by sign-in results).
struct CertificateOption final
{
    QString email;
    QString companyid;
    QString licenseid;
    QString commonname;
    QString profile;
    std::optional<QString> company;
    std::optional<QString> mfa;

    // companyid/licenseid/email/commonname
    QString id() const;
    bool operator==(const CertificateOption&) const = default;

    QByteArray toJson() const;
    // The five strings are required; "company" and "mfa" may be absent.
    static std::expected<CertificateOption, RecordDecodeError> fromJson(const QJsonObject& object);
};

} // namespace zarvo
