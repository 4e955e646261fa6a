#pragma once

#include <QMap>
#include <QString>

namespace zarvo {

// The figures of the periodic policy-state report.
struct CompanyPolicyStatus
{
    bool managed = false; // a policy is in force and reports at least one rule
    qint64 version = 0;
    QString issuedAt;
    qint64 allowlistCount = 0;
    QMap<QString, QString> rules; // rule id -> "on" or "off"

    bool operator==(const CompanyPolicyStatus&) const = default;
};

} // namespace zarvo
