#pragma once

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/Files.h"

namespace zarvo::benchmark {

// Replaces the notification log with `records` notices, numbered from 1 (the newest last), as the store writes them.
inline bool writeNotificationLogOf(qsizetype records)
{
    QByteArray text;
    text.reserve(records * 100);
    for (qsizetype id = 1; id <= records; ++id)
        text += NotificationRecord { id, Severity::info,
            QStringLiteral("Connected to the company network, gateway %1").arg(id),
            QStringLiteral("2026-12-15 10:00:00") }
                    .toJsonLine()
            + '\n';
    return Files::writeBytes(text, AppPaths::notificationsFile());
}

} // namespace zarvo::benchmark
