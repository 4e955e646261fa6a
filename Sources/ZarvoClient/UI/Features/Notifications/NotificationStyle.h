#pragma once

#include <QColor>
#include <QString>

namespace zarvo {

// The icon of a notification row: "success", "warning" and "error" exactly as written have their own, any
// other type (a capitalised one too) is shown as information.
struct NotificationStyle
{
    QString symbol;
    QColor colour;

    static NotificationStyle forType(const QString& notificationType);
};

} // namespace zarvo
