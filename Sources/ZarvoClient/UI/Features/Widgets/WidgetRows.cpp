#include "ZarvoClient/UI/Features/Widgets/WidgetRows.h"

namespace zarvo::WidgetRows {

bool isListed(const WidgetDescriptor& widget, bool ossiaEnabled, bool ossiaEverGranted)
{
    if (widget.id == QLatin1String("remote-desktop"))
        return false;
    if (widget.id == QLatin1String("ossia"))
        return ossiaEnabled || ossiaEverGranted;
    return true;
}

QList<WidgetDescriptor> listed(bool ossiaEnabled, bool ossiaEverGranted)
{
    QList<WidgetDescriptor> rows;
    for (const WidgetDescriptor& widget : WidgetRegistry::all())
        if (isListed(widget, ossiaEnabled, ossiaEverGranted))
            rows.append(widget);
    return rows;
}

bool isBlocked(const WidgetDescriptor& widget, ConnectionState state)
{
    return widget.requiresConnection && state != ConnectionState::connected;
}

bool canSwitchOrOpen(const WidgetDescriptor& widget, ConnectionState state)
{
    return !isBlocked(widget, state);
}

QStringList activeFromSetting(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return {};
    QStringList ids;
    for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        ids.append(item.toString());
    }
    return ids;
}

} // namespace zarvo::WidgetRows
