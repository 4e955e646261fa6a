#pragma once

#include "ZarvoClient/Core/RecordDecodeError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace zarvo {

// One profile file as the client shows and connects it. Its identity is `path`.
struct ProfileRecord final
{
    QString profile;
    QString path;
    QString profileType;
    QString email;
    QString companyid;
    QString licenseid;
    QString commonname;
    QString name;
    QString server;
    QString port;
    QString proto;
    std::optional<QString> description;
    bool requiresMFA = false;

    const QString& id() const { return path; }
    bool operator==(const ProfileRecord&) const = default;

    // Keys in declaration order; "description" left out when absent.
    QByteArray toJson() const;
    // Every key but "description" is required.
    static std::expected<ProfileRecord, RecordDecodeError> fromJson(const QJsonObject& object);
};

} // namespace zarvo
