#pragma once

#include "ZarvoClient/Core/Severity.h"

#include <QColor>
#include <QString>

namespace zarvo {

// The icon of a notification row, by how much the notification matters.
struct NotificationStyle
{
    QString symbol;
    QColor colour;

    static NotificationStyle of(Severity severity);
};

} // namespace zarvo
