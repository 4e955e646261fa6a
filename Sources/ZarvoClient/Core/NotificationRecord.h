#pragma once

#include "ZarvoClient/Core/Severity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zarvo {

// One user notification, stored as one compact JSON line of the notification log.
struct NotificationRecord
{
    qint64 id = 0;
    Severity severity = Severity::info;
    QString message;
    QString date; // local time, "yyyy-MM-dd HH:mm:ss"

    // {"id":..,"notification_type":..,"message":..,"date":..} without white space or line break.
    QByteArray toJsonLine() const;
    // All four keys are required with their types; anything else is not a record.
    static std::optional<NotificationRecord> fromJson(QByteArrayView json);

    bool operator==(const NotificationRecord&) const = default;
};

} // namespace zarvo
