#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// One certificate a browser sign-in offers to choose from.
struct CertificateOption
{
    QString email;
    QString companyid;
    QString licenseid;
    QString commonname;
    QString profile;
    std::optional<QString> company;
    std::optional<QString> mfa;

    bool operator==(const CertificateOption&) const = default;
};

} // namespace zarvo
