#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// One enrolment: an e-mail address with a company, the device id the server gave it and its socket address.
struct AccountRecord
{
    QString email;
    QString companyName;
    QString deviceID;
    QString wsURL;
    bool active = false;
    std::optional<bool> revoked; // absent: the server never said
    std::optional<QStringList> gateways;

    // companyName "|" email
    QString id() const;
    bool operator==(const AccountRecord&) const = default;

    // One line of the account file, without its line feed: compact, keys in the file's fixed order, absent
    // optionals left out and "/" written as "\/".
    QByteArray toJsonLine() const;
    // None when the text is not one JSON object holding the five required keys with the right types.
    // A null optional counts as absent; other keys are ignored.
    static std::optional<AccountRecord> fromJson(const QByteArray& json);
};

} // namespace zarvo
